// The page's alert, confirm and prompt as the shell builds them, shown under a private X server:
// a title of their own, Russian buttons, and the message and the prompt's value shown whole.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/gtk/script_dialog.hpp"
#include "platform/shell/shell.hpp"
#include "tests/support/main_loop.hpp"
#include "tests/support/xvfb.hpp"

namespace {

using shell::ScriptDialogKind;

class ScriptDialog : public ::testing::Test {
 protected:
  static inline testsupport::Xvfb xvfb;
  static inline bool ready = false;

  static void SetUpTestSuite() { ready = xvfb.ensure_display() && gtk_init_check(nullptr, nullptr); }

  void SetUp() override {
    if (!ready) FAIL() << "no X server for the dialogs";
  }

  // Builds, shows and lays out the dialog.
  static GtkWidget* shown(const shell::ScriptDialogText& text) {
    GtkWidget* dialog = shell::build_script_dialog(nullptr, text);
    gtk_widget_show(dialog);
    EXPECT_TRUE(testsupport::pump_until([&] {
      while (gtk_events_pending()) gtk_main_iteration();
      return gtk_widget_get_mapped(dialog) && gtk_widget_get_allocated_width(dialog) > 1;
    }));
    return dialog;
  }

  static std::vector<std::string> button_labels(GtkWidget* dialog) {
    std::vector<std::string> labels;
    GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    GList* buttons = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(ok)));
    for (GList* b = buttons; b; b = b->next) {
      if (GTK_IS_BUTTON(b->data) && gtk_widget_get_visible(GTK_WIDGET(b->data)))
        labels.emplace_back(gtk_button_get_label(GTK_BUTTON(b->data)));
    }
    g_list_free(buttons);
    return labels;
  }

  // The message label of the dialog's content.
  static GtkLabel* message_label(GtkWidget* dialog) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))));
    GtkLabel* label = nullptr;
    for (GList* c = children; c && !label; c = c->next)
      if (GTK_IS_LABEL(c->data)) label = GTK_LABEL(c->data);
    g_list_free(children);
    return label;
  }
};

TEST_F(ScriptDialog, CarriesTheProgramsTitleAndRussianButtons) {
  struct Case {
    ScriptDialogKind kind;
    std::vector<std::string> buttons;
  } cases[] = {
      {ScriptDialogKind::Alert, {"ОК"}},
      {ScriptDialogKind::Confirm, {"Отмена", "ОК"}},
      {ScriptDialogKind::Prompt, {"Отмена", "ОК"}},
      {ScriptDialogKind::LeaveConfirm, {"Отмена", "ОК"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    GtkWidget* dialog = shown({c.kind, "Зентаро Скан", "Удалить токен?", "Название"});
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Зентаро Скан");
    // The title is drawn by the dialog itself, so it shows without a window manager too.
    GtkWidget* bar = gtk_window_get_titlebar(GTK_WINDOW(dialog));
    ASSERT_TRUE(bar && GTK_IS_HEADER_BAR(bar));
    EXPECT_STREQ(gtk_header_bar_get_title(GTK_HEADER_BAR(bar)), "Зентаро Скан");
    EXPECT_EQ(button_labels(dialog), c.buttons);
    EXPECT_EQ(shell::script_dialog_entry(dialog) != nullptr, c.kind == ScriptDialogKind::Prompt);
    gtk_widget_destroy(dialog);
  }
}

// The create-group prompt showed its value cut ("ая поставка 16.12.2026") in a 238 × 127 box.
TEST_F(ScriptDialog, APromptShowsItsWholeValue) {
  for (const std::string value : {"Новая поставка 16.12.2026", "Поставка арматуры А500С и бетона В25 от 16.12.2026"}) {
    SCOPED_TRACE(value);
    GtkWidget* dialog = shown({ScriptDialogKind::Prompt, "Зентаро Скан", "Название", value});
    GtkEntry* entry = shell::script_dialog_entry(dialog);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(gtk_entry_get_text(entry), value);
    int text_width = 0;
    pango_layout_get_pixel_size(gtk_entry_get_layout(entry), &text_width, nullptr);
    GdkRectangle area{};
    gtk_entry_get_text_area(entry, &area);
    EXPECT_GE(area.width, text_width) << "the entry cuts its value";
    gtk_widget_destroy(dialog);
  }
}

// The delete-token confirm was a bare strip: its message is shown whole, a short one on one line,
// a long one wrapped at a readable width.
TEST_F(ScriptDialog, TheMessageIsShownWholeAtAReadableWidth) {
  const std::string short_text = "Удалить сохранённый токен из системы?";
  std::string long_text;
  for (int i = 0; i < 6; ++i) long_text += "Сохранённый токен будет удалён из хранилища системы. ";
  struct Case {
    std::string message;
    bool one_line;
  } cases[] = {{short_text, true}, {long_text, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    GtkWidget* dialog = shown({ScriptDialogKind::Confirm, "Зентаро Скан", c.message, ""});
    GtkLabel* label = message_label(dialog);
    ASSERT_NE(label, nullptr);
    PangoLayout* layout = gtk_label_get_layout(label);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    EXPECT_LE(width, gtk_widget_get_allocated_width(GTK_WIDGET(label)));
    EXPECT_LE(height, gtk_widget_get_allocated_height(GTK_WIDGET(label)));
    EXPECT_FALSE(pango_layout_is_ellipsized(layout));
    EXPECT_EQ(pango_layout_get_line_count(layout) == 1, c.one_line);
    const int dialog_width = gtk_widget_get_allocated_width(dialog);
    EXPECT_GE(dialog_width, width + 2 * 18);
    EXPECT_LE(dialog_width, 760);
    gtk_widget_destroy(dialog);
  }
}

// The act's error box: asked for from a worker thread, shown by the loop, and the worker goes on
// only once the user pressed "OK".
TEST_F(ScriptDialog, ErrorBoxWaitsForTheUserOnTheWorkersBehalf) {
  struct Seen {
    std::string title, text;
    bool modal = false;
    std::atomic<bool> answered{false};
  } seen;
  // Runs inside the box's own loop: finds the box, notes what it shows and presses "OK".
  guint finder = g_timeout_add(
      5,
      +[](gpointer data) -> gboolean {
        auto* s = static_cast<Seen*>(data);
        GList* toplevels = gtk_window_list_toplevels();
        GtkWidget* box = nullptr;
        for (GList* t = toplevels; t && !box; t = t->next)
          if (GTK_IS_MESSAGE_DIALOG(t->data) && gtk_widget_get_mapped(GTK_WIDGET(t->data))) box = GTK_WIDGET(t->data);
        g_list_free(toplevels);
        if (!box) return G_SOURCE_CONTINUE;
        s->title = gtk_window_get_title(GTK_WINDOW(box));
        gchar* text = nullptr;
        g_object_get(box, "text", &text, nullptr);
        s->text = text ? text : "";
        g_free(text);
        s->modal = gtk_window_get_modal(GTK_WINDOW(box));
        s->answered = true;
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
        return G_SOURCE_REMOVE;
      },
      &seen);
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    shell::show_error_box("Ошибка генерации акта", "Word COM: Диск полон. (0x800A1066)");
    returned = true;
  });
  EXPECT_TRUE(testsupport::pump_until([&] {
    while (gtk_events_pending()) gtk_main_iteration();
    return returned.load();
  }));
  worker.join();
  if (!seen.answered) g_source_remove(finder);
  EXPECT_TRUE(seen.answered);
  EXPECT_EQ(seen.title, "Ошибка генерации акта");
  EXPECT_EQ(seen.text, "Word COM: Диск полон. (0x800A1066)");
  EXPECT_TRUE(seen.modal);
}

}  // namespace
