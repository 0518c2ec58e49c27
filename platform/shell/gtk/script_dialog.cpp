#include "platform/shell/gtk/script_dialog.hpp"

#include <algorithm>

namespace shell {

namespace {

// Characters on a line: a short message stays on one line, a long one wraps at a readable width.
constexpr int kLineChars = 56;
// A prompt's entry shows its whole starting value, within these bounds.
constexpr int kEntryMinChars = 32;
constexpr int kEntryMaxChars = 64;

int chars_of(const std::string& text) {
  return static_cast<int>(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())));
}

}  // namespace

GtkWidget* build_script_dialog(GtkWindow* parent, const ScriptDialogText& text) {
  GtkWidget* dialog = gtk_dialog_new();
  GtkWindow* window = GTK_WINDOW(dialog);
  if (parent) gtk_window_set_transient_for(window, parent);
  gtk_window_set_destroy_with_parent(window, TRUE);
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_title(window, text.title.c_str());
  // A title bar of the dialog's own: under no window manager the dialog had none and was a bare box.
  GtkWidget* bar = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(bar), text.title.c_str());
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  gtk_widget_show(bar);
  gtk_window_set_titlebar(window, bar);

  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_box_set_spacing(GTK_BOX(content), 12);
  gtk_container_set_border_width(GTK_CONTAINER(content), 18);

  const std::string& message = text.kind == ScriptDialogKind::LeaveConfirm
                                   ? std::string("Покинуть страницу? Несохранённые изменения будут потеряны.")
                                   : text.message;
  if (!message.empty()) {
    GtkWidget* label = gtk_label_new(message.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_width_chars(GTK_LABEL(label), std::min(chars_of(message), kLineChars));
    gtk_label_set_max_width_chars(GTK_LABEL(label), kLineChars);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_selectable(GTK_LABEL(label), FALSE);
    gtk_widget_show(label);
    gtk_box_pack_start(GTK_BOX(content), label, FALSE, FALSE, 0);
  }

  GtkWidget* entry = nullptr;
  if (text.kind == ScriptDialogKind::Prompt) {
    entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), text.default_text.c_str());
    gtk_entry_set_width_chars(GTK_ENTRY(entry),
                              std::clamp(chars_of(text.default_text) + 2, kEntryMinChars, kEntryMaxChars));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_widget_show(entry);
    gtk_box_pack_start(GTK_BOX(content), entry, FALSE, FALSE, 0);
  }
  g_object_set_data(G_OBJECT(dialog), "entry", entry);

  // GTK's own labels follow the desktop's language (English under a C locale); the page is Russian.
  if (text.kind != ScriptDialogKind::Alert) gtk_dialog_add_button(GTK_DIALOG(dialog), "Отмена", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "ОК", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  if (GtkWidget* area =
          gtk_widget_get_parent(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK))) {
    gtk_container_set_border_width(GTK_CONTAINER(area), 12);
  }
  return dialog;
}

GtkEntry* script_dialog_entry(GtkWidget* dialog) {
  auto* entry = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(dialog), "entry"));
  return entry ? GTK_ENTRY(entry) : nullptr;
}

}  // namespace shell
