#pragma once
// The page's alert, confirm and prompt as GTK dialogs of the program's own: a title drawn in the
// dialog itself (there may be no window manager to draw one), the message and the prompt's entry
// sized to their text, and Russian button labels whatever the desktop's language.
#include <gtk/gtk.h>

#include <string>

namespace shell {

enum class ScriptDialogKind { Alert, Confirm, Prompt, LeaveConfirm };

struct ScriptDialogText {
  ScriptDialogKind kind = ScriptDialogKind::Alert;
  std::string title;         // the program's name
  std::string message;       // valid UTF-8
  std::string default_text;  // a prompt's starting value
};

// A modal dialog over `parent` (may be null), not yet shown. It answers GTK_RESPONSE_OK for "ОК"
// and GTK_RESPONSE_CANCEL for "Отмена"; a prompt's entry is `script_dialog_entry`.
GtkWidget* build_script_dialog(GtkWindow* parent, const ScriptDialogText& text);
GtkEntry* script_dialog_entry(GtkWidget* dialog);

}  // namespace shell
