/*
 * Shows the shell's modal dialogs and turns each answer into a callback: a yes/no message box, a
 * file chooser whose choice is answered as JSON text, the page's alert, confirm and prompt, and a
 * blocking error box. Each asynchronous dialog is built unshown. Its state, either a heap object
 * or a referenced WebKit dialog, is attached to the dialog's "response" signal, and the signal's
 * destroy notify releases that state when the widget goes away. The layout of the message box and
 * the script dialogs comes from build_script_dialog.
 */
#include "platform/shell/gtk/shell_private.hpp"

#include <future>
#include <string>
#include <utility>

#include "common/json_writer.hpp"
#include "common/text.hpp"
#include "platform/shell/file_patterns.hpp"
#include "platform/shell/gtk/script_dialog.hpp"

namespace shell {

void Shell::Impl::message_box(const std::string& text, bool with_cancel, std::function<void(bool)> done) {
  ScriptDialogText shown;
  shown.kind = with_cancel ? ScriptDialogKind::Confirm : ScriptDialogKind::Alert;
  shown.title = config.product_name;
  shown.message = common::lossy_utf8(text);
  GtkWidget* box = build_script_dialog(window ? GTK_WINDOW(window) : nullptr, shown);
  // done moves to the heap so it can outlive this call; only the destroy notify below deletes it.
  auto* heap = new std::function<void(bool)>(std::move(done));
  g_signal_connect_data(
      box, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* fn = static_cast<std::function<void(bool)>*>(data);
        // Both OK and Yes count as agreement; Cancel, the close button and any other response
        // answer false.
        bool ok = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
        gtk_widget_destroy(GTK_WIDGET(d));
        // The exchange empties the stored callback before running it. The destroy notify, which
        // also runs once the connection goes away after an answer, then finds it empty and does
        // not answer a second time.
        if (*fn) std::exchange(*fn, nullptr)(ok);
      }),
      heap,
      +[](gpointer data, GClosure*) {
        // Destroyed with the window before an answer: the call is answered as Cancel.
        auto* fn = static_cast<std::function<void(bool)>*>(data);
        if (*fn) (*fn)(false);
        delete fn;
      },
      GConnectFlags(0));
  gtk_widget_show(box);
}

void Shell::Impl::file_dialog(const nlohmann::json& args, bool save, ReplyFn reply) {
  const auto* directory = member(args, "directory");
  const auto* multiple = member(args, "multiple");
  // directory and multiple count only as JSON booleans set to true, and a save dialog never allows
  // several files.
  bool folders = directory && directory->is_boolean() && directory->get<bool>();
  bool many = !save && multiple && multiple->is_boolean() && multiple->get<bool>();
  GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                     : (folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
  std::string title = text_member(args, "title");
  // An empty title passes null, so GTK uses its own default title.
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      title.empty() ? nullptr : title.c_str(), window ? GTK_WINDOW(window) : nullptr, action, "_Отмена",
      GTK_RESPONSE_CANCEL, save ? "_Сохранить" : "_Открыть", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), many);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  // An existing folder opens the chooser there. Any other path only fills a save dialog's name
  // field, so an open dialog ignores a file path.
  if (std::string start = text_member(args, "defaultPath"); !start.empty()) {
    if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
    } else if (save) {
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), start.c_str());
    }
  }
  // Filters are skipped when choosing folders. Each string in extensions becomes one pattern of
  // its filter, and entries that are not strings are passed over.
  if (const auto* filters = member(args, "filters"); filters && filters->is_array() && !folders) {
    for (const auto& f : *filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, text_member(f, "name").c_str());
      if (const auto* exts = member(f, "extensions"); exts && exts->is_array()) {
        for (const auto& ext : *exts) {
          if (ext.is_string())
            gtk_file_filter_add_pattern(filter, case_insensitive_pattern(ext.get<std::string>()).c_str());
        }
      }
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
  }
  struct Pending {
    ReplyFn reply;
    bool many;
  };
  // Pending carries the reply and the multiple flag into the captureless response handler; the
  // destroy notify deletes it.
  auto* pending = new Pending{std::move(reply), many};
  g_signal_connect_data(
      chooser, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        // The reply is JSON text: null for any response but Accept, an array of every chosen path
        // when several are allowed, or else the first path alone as a string. With /a and /b
        // picked and multiple set, the answer is ["/a","/b"].
        std::string answer = "null";
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
          common::JsonWriter out;
          if (p->many) out.begin_array();
          for (GSList* it = files; it; it = it->next) {
            out.value(common::lossy_utf8(static_cast<const char*>(it->data)));
            if (!p->many) break;
          }
          if (p->many) out.end_array();
          g_slist_free_full(files, g_free);
          // In single mode with no file returned, the writer stays empty and the answer stays
          // null.
          if (!out.str().empty()) answer = out.take();
        }
        gtk_widget_destroy(GTK_WIDGET(d));
        p->reply(answer);
      }),
      pending, +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
  gtk_widget_show(chooser);
}

gboolean Shell::Impl::on_script_dialog(WebKitScriptDialog* dialog) {
  // WebDriver's alert API needs the view's own handling of the dialog.
  if (config.automation) return FALSE;
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  ScriptDialogText text;
  // A beforeunload dialog becomes LeaveConfirm, whose text build_script_dialog replaces with its
  // own fixed message.
  text.kind = type == WEBKIT_SCRIPT_DIALOG_PROMPT                  ? ScriptDialogKind::Prompt
              : type == WEBKIT_SCRIPT_DIALOG_CONFIRM               ? ScriptDialogKind::Confirm
              : type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM ? ScriptDialogKind::LeaveConfirm
                                                                   : ScriptDialogKind::Alert;
  text.title = config.product_name;
  text.message = common::lossy_utf8(webkit_script_dialog_get_message(dialog));
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
    // A prompt without a default text starts with an empty entry.
    text.default_text = common::lossy_utf8(initial ? initial : "");
  }
  GtkWidget* box = build_script_dialog(window ? GTK_WINDOW(window) : nullptr, text);
  // The page waits until the dialog is closed; the GTK loop keeps running meanwhile.
  webkit_script_dialog_ref(dialog);
  // The extra reference keeps the WebKit dialog alive after TRUE is returned, until the destroy
  // notify closes and releases it.
  g_signal_connect_data(
      box, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* script = static_cast<WebKitScriptDialog*>(data);
        bool ok = response == GTK_RESPONSE_OK;
        auto type = webkit_script_dialog_get_dialog_type(script);
        // A prompt gets its text only on OK with an entry present, so on cancel none is set.
        // Confirm and leave-confirm record ok, and an alert needs no answer.
        if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
          if (GtkEntry* e = script_dialog_entry(GTK_WIDGET(d)); ok && e) {
            webkit_script_dialog_prompt_set_text(script, gtk_entry_get_text(e));
          }
        } else if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
          webkit_script_dialog_confirm_set_confirmed(script, ok);
        }
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      dialog,
      +[](gpointer data, GClosure*) {
        auto* script = static_cast<WebKitScriptDialog*>(data);
        // Closing here runs whether the box was answered or died with its window, so the waiting
        // page continues in both cases.
        webkit_script_dialog_close(script);
        webkit_script_dialog_unref(script);
      },
      GConnectFlags(0));
  gtk_widget_show(box);
  // TRUE tells WebKit the dialog is handled here instead of by its default.
  return TRUE;
}

// Blocks the caller until the user dismisses an error box shown from the main loop's idle
// callback. The Box holds copies of the strings and lives on this stack, which stays valid because
// the wait below returns only after the callback sets the promise.
void show_error_box(const std::string& caption, const std::string& text) {
  struct Box {
    std::string caption, text;
    std::promise<void> closed;
  } box{caption, text, {}};
  auto closed = box.closed.get_future();
  g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* b = static_cast<Box*>(data);
        // The "%s" format prints the text as it is, so a percent sign in it is never read as a
        // directive.
        GtkWidget* dialog =
            gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", b->text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), b->caption.c_str());
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        // gtk_dialog_run spins a nested loop until OK or the close button ends it.
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        b->closed.set_value();
        return G_SOURCE_REMOVE;
      },
      &box);
  closed.wait();
}

}  // namespace shell
