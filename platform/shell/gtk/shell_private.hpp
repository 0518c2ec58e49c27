#pragma once
// The shell's implementation behind shell::Shell, declared once for the GTK/WebKit backend's files:
// context.cpp (the web context: profile folders, the page's extension, the app:// scheme,
// automation), view.cpp (the view, its scripts, navigation and file drops), bridge.cpp (messages
// from the page, answers, large hand-overs, events, the facilities' dispatch), window.cpp (the
// top-level window, its kept state, what the facilities ask of it, Shell's own calls) and
// dialogs.cpp (message boxes, file choosers, the page's script dialogs, the error box).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/shell/compositing.hpp"
#include "platform/shell/dispatch.hpp"
#include "platform/shell/extension_folder.hpp"
#include "platform/shell/facilities.hpp"
#include "platform/shell/file_drops.hpp"
#include "platform/shell/shell.hpp"

namespace shell {

// One window with its view, context and bridge state. GTK thread only, but for `events`.
struct Shell::Impl final : FacilityHost {
  Config config;
  InvokeFn invoke;
  FileAnswerFn files;
  SetupFn setup;
  PaintedFn painted;
  EventQueue events;
  AnswerSlices slices;
  // Large answers go through the page's extension; not once it proved missing.
  bool extension_missing = false;
  ExtensionFolder extension_folder;
  // The folder of the page's font configuration, which the page's sandbox must see; none: none.
  std::string page_fonts_folder;
  std::uint64_t next_handover = 1;
  std::size_t handed_over = 0;
  std::size_t files_handed = 0;
  DragSession drag;
  std::thread::id gtk_thread = std::this_thread::get_id();

  Compositing compositing = Compositing::engine_default;

  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  GtkWidget* window = nullptr;
  // Where the view is drawn out of sight until its page has painted (shown_when_painted); none
  // once the window shows it.
  GtkWidget* stage = nullptr;
  guint show_timer = 0;
  WebKitWebView* view = nullptr;
  bool loop_running = false;
  bool drag_data_requested = false;
  guint leave_timer = 0;

  // Shared with posted tasks so a task that outlives the shell does nothing.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  ~Impl();
  void build_context();
  void build_view();
  void build_window();
  void apply_saved_state();
  void close_window();
  void show_window();

  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  bool hand_over(std::string& text, WebKitScriptMessageReply* reply);
  bool offer_file(const std::string& name, const std::string& args, WebKitScriptMessageReply* reply,
                  const std::function<void(common::Result<std::string>)>& deliver);
  void dispatch_facility(const std::string& name, const std::string& args_text, const ReplyFn& reply);
  void drain_events(bool now = false);
  void send_events(EventQueue::Delivery delivery);
  gboolean on_script_dialog(WebKitScriptDialog* dialog);

  // FacilityHost: what the facilities ask of the window.
  const Config& app_config() const override { return config; }
  void message_box(const std::string& text, bool with_cancel, std::function<void(bool)> done) override;
  void file_dialog(const nlohmann::json& args, bool save, ReplyFn reply) override;
  common::Status open_address(const std::string& address) override;
  void push_event(ShellEvent event) override;
  std::string engine_version() const override;
  std::string title() const override;
  int scale_factor() const override;
  void size(int& width, int& height) const override;
  bool is_maximized() const override;
  bool is_focused() const override;
  void toggle_maximize() override;
  void close_soon() override;
  common::Status save_state() override;
  void restore_state() override { apply_saved_state(); }
};

// Runs a task on the GTK thread's loop; an exception it throws ends with it.
void post_to_main(Task task);

// The answer of a call whose window went away before it was given.
extern const std::string kWindowClosedAnswer;

}  // namespace shell
