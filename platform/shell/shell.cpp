/*
 * Hosts the app in one GTK window holding a WebKit view, and connects the page to the native side.
 * Assets are served from the "app" scheme, and page messages arrive through the "quobel" script
 * message handler. Each message is routed to a facility, to the app's invoke handler, or to a
 * refusal, and the answer goes back as the reply's error-message text. A large answer is handed to
 * the page's extension through shared memory or split into slices, and queued events are delivered
 * by calling window.__quobel.__deliver. Impl holds all state; the shared `alive` flag stops posted
 * tasks and async callbacks from touching a destroyed shell. The calls must come in order: create
 * initialises GTK, open builds the context, view and window and loads the page, and run enters the
 * GTK loop.
 */
#include "platform/shell/shell.hpp"

#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <unistd.h>
#include <filesystem>

#include "common/json_depth.hpp"
#include "common/json_writer.hpp"
#include "common/text.hpp"
#include "platform/opener/opener.hpp"
#include "platform/shell/addresses.hpp"
#include "platform/shell/answer_stream.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/compositing.hpp"
#include "platform/shell/dispatch.hpp"
#include "platform/shell/engine_processors.hpp"
#include "platform/shell/file_drops.hpp"
#include "platform/shell/extension_folder.hpp"
#include "platform/shell/facilities.hpp"
#include "platform/shell/file_patterns.hpp"
#include "platform/shell/handover.hpp"
#include "platform/shell/page_fonts.hpp"
#include "platform/shell/page_scripts.hpp"
#include "platform/shell/permissions.hpp"
#include "platform/shell/script_dialog.hpp"
#include "platform/shell/window_state.hpp"

namespace shell {

namespace {

// Uses the variable only when it holds an absolute path; otherwise it uses HOME, or GLib's home
// directory, plus the fallback. With XDG_DATA_HOME unset or "rel", and HOME=/home/u, identifier
// "x" gives "/home/u/.local/share/x".
std::string xdg_folder(const char* variable, const char* fallback, std::string_view identifier) {
  std::string base;
  if (const char* v = std::getenv(variable); v && *v == '/') {
    base = v;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : g_get_home_dir()) + "/" + fallback;
  }
  return base + "/" + std::string(identifier);
}

// Answer given to a call whose window went away before its handed-over answer or file was settled.
const std::string kWindowClosedAnswer = tagged(ReplyTag::error, "the window closed");

// Runs the task once from the GLib default main loop at default priority, whichever thread posts
// it. Exceptions are swallowed so they cannot unwind through GLib. The destroy notifier deletes
// the heap copy even if the source is removed without running.
void post_to_main(Task task) {
  auto* heap = new Task(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Task*>(data);
        try {
          (*t)();
        } catch (...) {
        }
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<Task*>(data); });
}

// A drag with a source widget comes from inside this process, so it stays with WebKit. Otherwise
// it counts only if it offers a "text/uri-list" target that the widget's destination accepts.
bool is_external_file_drag(GtkWidget* widget, GdkDragContext* drag) {
  if (gtk_drag_get_source_widget(drag)) return false;  // the page's own drags stay with the view
  static GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
  GtkTargetList* wanted = gtk_target_list_new(&uri_list, 1);
  GdkAtom target = gtk_drag_dest_find_target(widget, drag, wanted);
  gtk_target_list_unref(wanted);
  return target != GDK_NONE;
}

// A variable of the environment set for one step of the start alone: it is as it was again once
// the step has read it, so nothing the program starts later (the opener, the office conversion)
// sees it. A switch yields to a value the user set; the page's own files replace it.
class StartVariable {
 public:
  // `wins` leaves a variable the user already set untouched, and the destructor does nothing
  // either. `replaced` overrides it and restores the user's value afterwards.
  enum class UserValue { wins, replaced };
  StartVariable(const char* name, const char* value, UserValue user) : name_(name) {
    if (const char* before = std::getenv(name)) {
      if (user == UserValue::wins) return;
      before_ = before;
    }
    g_setenv(name, value, TRUE);
    set_ = true;
  }
  // Restores only what the constructor changed: the earlier value, or unsets the variable when it
  // had none.
  ~StartVariable() {
    if (!set_) return;
    if (before_) g_setenv(name_, before_->c_str(), TRUE);
    else g_unsetenv(name_);
  }
  StartVariable(const StartVariable&) = delete;
  StartVariable& operator=(const StartVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> before_;
  bool set_ = false;
};

// Missing or unparsable parts stay 0: "2.5" gives 2.5.0, and "abc" gives 0.0.0.
void set_version(WebKitApplicationInfo* info, const std::string& version) {
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
}

}  // namespace

std::string data_directory(std::string_view identifier) { return xdg_folder("XDG_DATA_HOME", ".local/share", identifier); }
std::string cache_directory(std::string_view identifier) { return xdg_folder("XDG_CACHE_HOME", ".cache", identifier); }

// The one state object behind the shell. Its address is the user data of every GTK and WebKit
// signal connected below, so callbacks reach it directly, while posted tasks and async replies
// check `alive` first.
struct Shell::Impl final : FacilityHost {
  Config config;
  InvokeFn invoke;
  FileAnswerFn files;
  SetupFn setup;
  EventQueue events;
  AnswerSlices slices;
  // Large answers go through the page's extension; not once it proved missing.
  bool extension_missing = false;
  ExtensionFolder extension_folder;
  // The folder of the page's font configuration, which the page's sandbox must see; none: none.
  std::string page_fonts_folder;
  // One counter numbers both answer and file handovers, starting at 1. The page's extension
  // matches the number in the tagged reply to the message it took.
  std::uint64_t next_handover = 1;
  // Reported through answers_handed_over and files_handed_over.
  std::size_t handed_over = 0;
  std::size_t files_handed = 0;
  DragSession drag;
  // Reset in create to the thread that initialised GTK. once_reply uses it together with
  // post_to_main to bring replies back to that thread.
  std::thread::id gtk_thread = std::this_thread::get_id();

  Compositing compositing = Compositing::engine_default;

  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool loop_running = false;
  // Set only when the shell itself asked for a drop's data, so other drag-data-received emissions
  // go to WebKit untouched.
  bool drag_data_requested = false;
  // Pending deferred drag-leave timeout; 0 when none is pending.
  guint leave_timer = 0;

  // Shared with posted tasks so a task that outlives the shell does nothing.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  ~Impl();
  void build_context();
  void build_view();
  void build_window();
  void apply_saved_state();
  void close_window();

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

// The flag is cleared first so that callbacks still in flight see a dead shell. Destroying the
// window runs its destroy handler, which clears window and view and quits a running loop.
Shell::Impl::~Impl() {
  *alive = false;
  if (leave_timer) g_source_remove(leave_timer);
  if (window) gtk_widget_destroy(window);
  if (content) g_object_unref(content);
  if (context) g_object_unref(context);
}

// ---- events -------------------------------------------------------------------------------

void Shell::Impl::push_event(ShellEvent event) {
  // A drain is posted only when push returns true. The drain itself always runs from the main
  // loop, guarded by `alive`.
  if (!events.push(std::move(event))) return;
  std::weak_ptr<bool> guard = alive;
  post_to_main([this, guard] {
    if (auto a = guard.lock(); a && *a) drain_events();
  });
}

void Shell::Impl::drain_events(bool now) {
  // `now` is true when an answer is about to go out, so that events queued before it are sent
  // ahead of it.
  auto delivery = events.take(now);
  if (!delivery.events.empty()) send_events(std::move(delivery));
}

// Sends one batch as a single call into the page. The text goes in as the parameter "b" rather
// than being spliced into the script source, so it needs no escaping. Without a view nothing is
// sent.
void Shell::Impl::send_events(EventQueue::Delivery delivery) {
  if (!view) return;
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  std::string text = delivery_text(delivery.events);
  g_variant_builder_add(&builder, "{sv}", "b", g_variant_new_string(text.c_str()));
  struct Sent {
    std::weak_ptr<bool> alive;
    Impl* impl;
    std::uint64_t number;
  };
  // The page's end of this delivery lets the events that came meanwhile go together. A failed
  // delivery (page gone) ends it too, as every event failure is ignored.
  webkit_web_view_call_async_javascript_function(
      view, "window.__quobel && window.__quobel.__deliver(b);", -1, g_variant_builder_end(&builder), nullptr,
      nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // Frees Sent on every path through the callback, whether or not the call succeeded.
        std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
        GError* error = nullptr;
        if (JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
          g_object_unref(value);
        }
        if (error) g_error_free(error);
        auto a = sent->alive.lock();
        // Only when the queue reports this delivery number as handled does the next batch go out.
        // A shell that died meanwhile is left alone.
        if (a && *a && sent->impl->events.handled(sent->number)) sent->impl->drain_events();
      },
      new Sent{alive, this, delivery.number});
}

// ---- commands -----------------------------------------------------------------------------

void Shell::Impl::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // The page sends an array whose first three members are read as strings. A missing or non-string
  // member stays absent, and a non-array message leaves all three absent for page_message to
  // judge.
  std::optional<std::string> members[3];
  if (jsc_value_is_array(value)) {
    for (unsigned i = 0; i < 3; ++i) {
      JSCValue* member = jsc_value_object_get_property_at_index(value, i);
      if (jsc_value_is_string(member)) {
        gchar* s = jsc_value_to_string(member);
        members[i] = s;
        g_free(s);
      }
      g_object_unref(member);
    }
  }
  auto present = [](const std::optional<std::string>& m) { return m ? &*m : nullptr; };
  const PageMessage message = page_message(present(members[0]), present(members[1]), present(members[2]));
  const std::string& name = message.name;
  const std::string& args = message.args;
  const gchar* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  // Counts as the app's own page only when the URI begins with kAppOrigin plus "/". With no view,
  // or any other address, route is told it is a foreign page. route also learns whether an invoke
  // handler is set.
  const bool own_page = std::string_view(uri ? uri : "").starts_with(std::string(kAppOrigin) + "/");
  const Route where = route(message, own_page, bool(invoke));

  if (where == Route::slice) {
    // A slice is bridge text already, not an answer to encode once more.
    std::string slice = slices.next(args);
    // A slice goes back through the error-message text as well, which is how every reply reaches
    // the page.
    webkit_script_message_reply_return_error_message(reply, slice.c_str());
    return;
  }

  // The reply is kept beyond this call because answers arrive later. Every path below releases it
  // exactly once: deliver, the hand_over callback, or the offer_file callback, which either
  // answers itself or falls back to deliver.
  webkit_script_message_reply_ref(reply);
  std::weak_ptr<bool> guard = alive;
  auto deliver = [this, guard, reply](common::Result<std::string> answer) {
    // The answer travels as the reply's message text: a plain string crosses to the page far
    // faster than a script value (a 50 MB page preview is one such answer), and a large one in
    // slices, unless the window is gone and no page can ask for them.
    std::string text = encode_answer(std::move(answer));
    // With the window gone, the encoded text is returned as it is: no events are drained and
    // nothing is sliced, since no page will ask for slices.
    if (auto a = guard.lock(); a && *a) {
      // The events sent before the answer reach the page before it, as they were sent.
      drain_events(true);
      // The page's extension takes a large answer from shared memory; where it cannot, the
      // answer goes in slices.
      if (text.size() > AnswerSlices::kSlice && hand_over(text, reply)) return;
      text = slices.pass_or_keep(std::move(text));
    }
    webkit_script_message_reply_return_error_message(reply, text.c_str());
    webkit_script_message_reply_unref(reply);
  };
  // Only commands that ask for a file are offered to the extension. If offer_file returns true,
  // its callback answers, either with the file tag or by running the command.
  if (where == Route::command && message.wants_file && offer_file(name, args, reply, deliver)) return;
  // The reply passed to facilities and commands wraps deliver with post_to_main and the GTK
  // thread's id.
  ReplyFn answer = once_reply(std::move(deliver), post_to_main, gtk_thread);

  switch (where) {
    case Route::facility:
      // A facility that throws is answered with its exception text instead of leaving the page
      // waiting.
      try {
        dispatch_facility(name, args, answer);
      } catch (const std::exception& e) {
        answer(common::fail(e.what()));
      }
      return;
    case Route::command:
      invoke_guarded(invoke, name, args, answer);
      return;
    // Every other route is refused, with text that refusal builds from the route and the name.
    default:
      answer(common::fail(refusal(where, name)));
      return;
  }
}

namespace {

// A large answer on its way through the page's extension. The text stays here until the
// extension took it: refused, it goes in slices after all.
struct HandOver {
  // Holds what the send callback needs: the shell and its liveness guard, the kept reply, the text
  // still shared with the writer, and the handover number.
  Shell::Impl* impl = nullptr;
  std::weak_ptr<bool> guard;
  WebKitScriptMessageReply* reply = nullptr;
  std::shared_ptr<const std::string> text;
  std::uint64_t number = 0;
};

}  // namespace

// Moves the text into a shared string that the stream writer and the callback both hold. It sends
// the stream's descriptor to the page's extension along with the number, the byte size and an
// ASCII flag. Returns false, with the text given back, when there is no extension, no view or no
// stream.
bool Shell::Impl::hand_over(std::string& text, WebKitScriptMessageReply* reply) {
  if (extension_missing || !view) return false;
  auto owned = std::make_shared<std::string>(std::move(text));
  std::shared_ptr<const std::string> shared = owned;
  auto stream = stream_answer(shared);
  if (!stream) {
    // No writer started: the text is this call's alone again.
    text = std::move(*owned);
    return false;
  }
  auto* pending = new HandOver{this, alive, reply, shared, next_handover++};
  const int fd = stream->release();
  // The fd list owns the descriptor from here; the message keeps its own reference, so the local
  // one is dropped just below.
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      handover::kHandOver,
      g_variant_new(handover::kParameters, guint64(pending->number), guint64(shared->size()), gboolean(is_ascii(*shared))),
      fds);
  g_object_unref(fds);
  webkit_web_view_send_message_to_page(
      view, message, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<HandOver> h(static_cast<HandOver*>(data));
        GError* error = nullptr;
        WebKitUserMessage* answer = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
        const bool taken = answer && g_strcmp0(webkit_user_message_get_name(answer), handover::kTaken) == 0;
        // An unhandled-message error means no extension in this web process listens at all. It is
        // remembered so later large answers go straight to slices.
        const bool unhandled = error && g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE);
        if (error) g_error_free(error);
        if (answer) g_object_unref(answer);
        std::string text;
        if (auto a = h->guard.lock(); a && *a) {
          Impl* impl = h->impl;
          // No extension took the message: it was not loaded, and will not be for this view.
          if (unhandled) impl->extension_missing = true;
          if (taken) ++impl->handed_over;
          // The writer may still hold the text: the slices get a copy of their own.
          text = taken ? tagged(ReplyTag::handed_over, std::to_string(h->number))
                       : impl->slices.pass_or_keep(std::string(*h->text));
        } else {
          text = kWindowClosedAnswer;
        }
        // The tagged number tells the page to take the answer from its extension instead of from
        // this text.
        webkit_script_message_reply_return_error_message(h->reply, text.c_str());
        webkit_script_message_reply_unref(h->reply);
      },
      pending);
  return true;
}

namespace {

// A file on its way to the page's extension. Refused, the call goes to its command after all.
struct FileHandOver {
  Shell::Impl* impl = nullptr;
  std::weak_ptr<bool> guard;
  WebKitScriptMessageReply* reply = nullptr;
  std::function<void(common::Result<std::string>)> deliver;
  std::string name;
  std::string args;
  std::uint64_t number = 0;
};

}  // namespace

// Asks the file handler whether the command's answer is a file. A throwing handler, a missing
// descriptor, or a size no larger than one slice returns false, and the command then runs
// normally. A file of exactly kSlice bytes therefore still goes as text. When it returns true, the
// callback below answers the page.
bool Shell::Impl::offer_file(const std::string& name, const std::string& args, WebKitScriptMessageReply* reply,
                             const std::function<void(common::Result<std::string>)>& deliver) {
  if (!files || extension_missing || !view) return false;
  std::optional<FileAnswer> file;
  try {
    file = files(name, args);
  } catch (...) {
    file.reset();
  }
  // A small file goes as the command's text: the mapping costs more than it saves.
  if (!file || file->fd.get() < 0 || file->size <= AnswerSlices::kSlice) return false;
  // Copies deliver, name and args so that a refused file can still run the command and answer
  // through the usual path.
  auto* pending = new FileHandOver{this, alive, reply, deliver, name, args, next_handover++};
  const int fd = file->fd.release();
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      handover::kFile,
      g_variant_new(handover::kFileParameters, guint64(pending->number), guint64(file->size), file->mime.c_str()), fds);
  g_object_unref(fds);
  webkit_web_view_send_message_to_page(
      view, message, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<FileHandOver> h(static_cast<FileHandOver*>(data));
        GError* error = nullptr;
        WebKitUserMessage* answer = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
        const bool taken = answer && g_strcmp0(webkit_user_message_get_name(answer), handover::kTaken) == 0;
        const bool unhandled = error && g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE);
        // A refusal from the extension carries its reason as a string parameter, which is logged
        // before the command is run instead.
        if (answer && !taken && g_strcmp0(webkit_user_message_get_name(answer), handover::kRefused) == 0) {
          if (GVariant* why = webkit_user_message_get_parameters(answer); why && g_variant_is_of_type(why, G_VARIANT_TYPE_STRING))
            g_warning("the page's extension refused a file: %s", g_variant_get_string(why, nullptr));
        }
        if (error) g_error_free(error);
        if (answer) g_object_unref(answer);
        auto a = h->guard.lock();
        // The window closed while the file was on its way: the call gets the closed-window answer
        // and the command never runs.
        if (!a || !*a) {
          webkit_script_message_reply_return_error_message(h->reply, kWindowClosedAnswer.c_str());
          webkit_script_message_reply_unref(h->reply);
          return;
        }
        Impl* impl = h->impl;
        // The page gets a tag with the number it uses to fetch the file from its extension. Queued
        // events are flushed first so they arrive ahead of it.
        if (taken) {
          ++impl->files_handed;
          // The events sent before the answer reach the page before it, as they were sent.
          impl->drain_events(true);
          const std::string text = tagged(ReplyTag::file, std::to_string(h->number));
          webkit_script_message_reply_return_error_message(h->reply, text.c_str());
          webkit_script_message_reply_unref(h->reply);
          return;
        }
        // No extension took the message: it was not loaded, and will not be for this view.
        if (unhandled) impl->extension_missing = true;
        // Any outcome other than taken, whether a refusal, an unhandled message or another error,
        // runs the command and answers through deliver.
        ReplyFn answer_by_command = once_reply(std::move(h->deliver), post_to_main, impl->gtk_thread);
        invoke_guarded(impl->invoke, h->name, h->args, answer_by_command);
      },
      pending);
  return true;
}

// The ready call is handled before any permission check. It marks the page ready for events,
// answers null, then flushes what was queued while the page was not ready. Every other call needs
// a grant from the configured set. The prefix is stripped before run_facility; facility_allowed
// has already checked that it is present.
void Shell::Impl::dispatch_facility(const std::string& name, const std::string& args_text, const ReplyFn& reply) {
  if (name == kReadyCall) {
    events.set_ready(true);
    reply(std::string("null"));
    drain_events();
    return;
  }
  if (!facility_allowed(name, config.permissions)) {
    reply(common::fail(refusal_text(name, config.window.label)));
    return;
  }
  run_facility(*this, std::string_view(name).substr(kFacilityPrefix.size()), args_text, reply);
}

// ---- what the facilities ask of the window ------------------------------------------------------

common::Status Shell::Impl::open_address(const std::string& address) { return platform::open_with_desktop(address); }

// Gives "major.minor.micro" of the WebKit library that is actually loaded.
std::string Shell::Impl::engine_version() const {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

std::string Shell::Impl::title() const { return window ? gtk_window_get_title(GTK_WINDOW(window)) : ""; }

// Falls back to 1 once the window is destroyed.
int Shell::Impl::scale_factor() const { return window ? gtk_widget_get_scale_factor(window) : 1; }

// Leaves the outputs untouched when there is no window, so callers should initialise them.
void Shell::Impl::size(int& width, int& height) const {
  if (window) gtk_window_get_size(GTK_WINDOW(window), &width, &height);
}

bool Shell::Impl::is_maximized() const { return window && gtk_window_is_maximized(GTK_WINDOW(window)); }

bool Shell::Impl::is_focused() const { return window && gtk_window_is_active(GTK_WINDOW(window)); }

void Shell::Impl::toggle_maximize() {
  if (!window) return;
  if (gtk_window_is_maximized(GTK_WINDOW(window))) gtk_window_unmaximize(GTK_WINDOW(window));
  else gtk_window_maximize(GTK_WINDOW(window));
}

// Posted rather than done at once, so the window is destroyed from the main loop after the current
// call has returned, never inside it.
void Shell::Impl::close_soon() {
  std::weak_ptr<bool> guard = alive;
  post_to_main([this, guard] {
    if (auto a = guard.lock(); a && *a) close_window();
  });
}

// ---- dialogs --------------------------------------------------------------------------------

void Shell::Impl::message_box(const std::string& text, bool with_cancel, std::function<void(bool)> done) {
  // Confirm when a Cancel button is wanted, Alert otherwise, titled with the product name. The
  // text is made valid UTF-8 before GTK sees it.
  ScriptDialogText shown;
  shown.kind = with_cancel ? ScriptDialogKind::Confirm : ScriptDialogKind::Alert;
  shown.title = config.product_name;
  shown.message = common::lossy_utf8(text);
  GtkWidget* box = build_script_dialog(window ? GTK_WINDOW(window) : nullptr, shown);
  auto* heap = new std::function<void(bool)>(std::move(done));
  g_signal_connect_data(
      box, "response",
      G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* fn = static_cast<std::function<void(bool)>*>(data);
        // Either OK or Yes counts as acceptance; every other response, closing included, counts as
        // Cancel.
        bool ok = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
        gtk_widget_destroy(GTK_WIDGET(d));
        // exchange empties the stored function before calling it, so the destroy notifier, which
        // answers Cancel only while it is still set, cannot answer a second time.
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

// Answers null when cancelled. Otherwise it answers one JSON path string, or an array of them when
// "multiple" is true. "multiple" is ignored for saving, and filters are ignored when choosing
// folders.
void Shell::Impl::file_dialog(const nlohmann::json& args, bool save, ReplyFn reply) {
  const auto* directory = member(args, "directory");
  const auto* multiple = member(args, "multiple");
  bool folders = directory && directory->is_boolean() && directory->get<bool>();
  bool many = !save && multiple && multiple->is_boolean() && multiple->get<bool>();
  GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                     : (folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
  std::string title = text_member(args, "title");
  GtkWidget* chooser = gtk_file_chooser_dialog_new(title.empty() ? nullptr : title.c_str(),
                                                   window ? GTK_WINDOW(window) : nullptr, action, "_Отмена",
                                                   GTK_RESPONSE_CANCEL, save ? "_Сохранить" : "_Открыть",
                                                   GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), many);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  // An existing directory becomes the starting folder. Any other path is used as the suggested
  // name, but only when saving; for opening it is ignored.
  if (std::string start = text_member(args, "defaultPath"); !start.empty()) {
    if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
    } else if (save) {
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), start.c_str());
    }
  }
  // Each filter becomes one named GTK filter. Its patterns are built by case_insensitive_pattern
  // from each string extension, and non-string entries are skipped.
  if (const auto* filters = member(args, "filters"); filters && filters->is_array() && !folders) {
    for (const auto& f : *filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, text_member(f, "name").c_str());
      if (const auto* exts = member(f, "extensions"); exts && exts->is_array()) {
        for (const auto& ext : *exts) {
          if (ext.is_string()) gtk_file_filter_add_pattern(filter, case_insensitive_pattern(ext.get<std::string>()).c_str());
        }
      }
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
  }
  // Kept on the heap until the signal handler is destroyed, which frees it through the notifier
  // below.
  struct Pending {
    ReplyFn reply;
    bool many;
  };
  auto* pending = new Pending{std::move(reply), many};
  g_signal_connect_data(
      chooser, "response",
      G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        std::string answer = "null";
        if (response == GTK_RESPONSE_ACCEPT) {
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
          common::JsonWriter out;
          if (p->many) out.begin_array();
          for (GSList* it = files; it; it = it->next) {
            out.value(common::lossy_utf8(static_cast<const char*>(it->data)));
            // In single mode only the first chosen file is written, so two selections still give
            // one string.
            if (!p->many) break;
          }
          if (p->many) out.end_array();
          g_slist_free_full(files, g_free);
          // An accepted dialog that returned no file in single mode writes nothing, and the answer
          // stays "null"; in multiple mode it gives "[]".
          if (!out.str().empty()) answer = out.take();
        }
        gtk_widget_destroy(GTK_WIDGET(d));
        p->reply(answer);
      }),
      pending, +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
  gtk_widget_show(chooser);
}

// Shows the page's alert, confirm, prompt and leave-page dialogs in the shell's own dialog.
// Returning FALSE under automation lets WebKit's default handling run instead.
gboolean Shell::Impl::on_script_dialog(WebKitScriptDialog* dialog) {
  // WebDriver's alert API needs the view's own handling of the dialog.
  if (config.automation) return FALSE;
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  ScriptDialogText text;
  text.kind = type == WEBKIT_SCRIPT_DIALOG_PROMPT                  ? ScriptDialogKind::Prompt
              : type == WEBKIT_SCRIPT_DIALOG_CONFIRM               ? ScriptDialogKind::Confirm
              : type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM ? ScriptDialogKind::LeaveConfirm
                                                                   : ScriptDialogKind::Alert;
  text.title = config.product_name;
  text.message = common::lossy_utf8(webkit_script_dialog_get_message(dialog));
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
    text.default_text = common::lossy_utf8(initial ? initial : "");
  }
  GtkWidget* box = build_script_dialog(window ? GTK_WINDOW(window) : nullptr, text);
  // The page waits until the dialog is closed; the GTK loop keeps running meanwhile.
  webkit_script_dialog_ref(dialog);
  g_signal_connect_data(
      box, "response",
      G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* script = static_cast<WebKitScriptDialog*>(data);
        bool ok = response == GTK_RESPONSE_OK;
        auto type = webkit_script_dialog_get_dialog_type(script);
        if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
          // A prompt gets its text only when OK was chosen and an entry exists; otherwise the page
          // receives no value.
          if (GtkEntry* e = script_dialog_entry(GTK_WIDGET(d)); ok && e) {
            webkit_script_dialog_prompt_set_text(script, gtk_entry_get_text(e));
          }
        } else if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
          // Confirm and leave-page dialogs both take OK as confirmed; an alert has nothing to set.
          webkit_script_dialog_confirm_set_confirmed(script, ok);
        }
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      dialog,
      +[](gpointer data, GClosure*) {
        auto* script = static_cast<WebKitScriptDialog*>(data);
        webkit_script_dialog_close(script);
        webkit_script_dialog_unref(script);
      },
      GConnectFlags(0));
  gtk_widget_show(box);
  return TRUE;
}

// ---- building -------------------------------------------------------------------------------

void Shell::Impl::build_context() {
  // Website data and cache live in per-identifier XDG folders. Web extensions come from the
  // configured folder, or else from a copy written out from this program. If neither works, large
  // answers fall back to slices and files are never offered.
  std::string data = data_directory(config.identifier);
  std::string cache = cache_directory(config.identifier);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  std::string extensions;
  if (config.web_extensions) {
    extensions = *config.web_extensions;
  } else if (auto written = ExtensionFolder::write_out_own()) {
    extension_folder = std::move(*written);
    extensions = extension_folder.path();
  } else {
    g_warning("the page's extension could not be written out, large answers go in slices: %s", written.error().c_str());
  }
  // The font configuration folder is made visible to the page's sandbox, read-only.
  if (!page_fonts_folder.empty()) webkit_web_context_add_path_to_sandbox(context, page_fonts_folder.c_str(), TRUE);
  // Only an existing directory is used. A missing one sets extension_missing, so hand_over and
  // offer_file never try the extension.
  if (std::error_code ec; !extensions.empty() && std::filesystem::is_directory(extensions, ec)) {
    webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
    // Every page process the context starts gets them, one started again after a crash too.
    GVariantBuilder families;
    g_variant_builder_init(&families, G_VARIANT_TYPE("as"));
    std::string family;
    if (config.font_stand_in) {
      for (const auto& name : config.font_stand_in->families) g_variant_builder_add(&families, "s", name.c_str());
      family = config.font_stand_in->family;
    }
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new(handover::kInitParameters, &families, family.c_str()));
  } else {
    extension_missing = true;
  }

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The app scheme counts as secure and allows CORS, so pages served from it can use
  // secure-context features and cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  webkit_web_context_register_uri_scheme(
      context, "app",
      +[](WebKitURISchemeRequest* request, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        std::string uri = webkit_uri_scheme_request_get_uri(request);
        const char* raw_path = webkit_uri_scheme_request_get_path(request);
        std::optional<Asset> asset;
        std::optional<ServedFile> served;
        // Only the origin itself or paths under it are looked up, so a lookalike address gets 404.
        // The unescaped path goes to resolve_asset when one is configured, and to the embedded
        // assets otherwise. A resolver that throws also ends in 404.
        if (uri.starts_with(std::string(kAppOrigin) + "/") || uri == kAppOrigin) {
          gchar* path = g_uri_unescape_string(raw_path ? raw_path : "/", nullptr);
          if (path && impl->config.resolve_asset) {
            try {
              served = impl->config.resolve_asset(path);
            } catch (...) {
              served.reset();
            }
          } else if (path) {
            asset = impl->config.assets.find(path);
          }
          g_free(path);
        }
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        WebKitURISchemeResponse* response;
        if (asset || served) {
          GInputStream* stream;
          gint64 size;
          std::string type;
          if (served) {
            // The served bytes move into a heap string that the GBytes frees when the stream is
            // done with it.
            auto* owned = new std::string(std::move(served->bytes));
            GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                       [](gpointer data) { delete static_cast<std::string*>(data); },
                                                       owned);
            size = gint64(g_bytes_get_size(bytes));
            stream = g_memory_input_stream_new_from_bytes(bytes);
            g_bytes_unref(bytes);
            type = served->mime_type;
          } else {
            stream = g_memory_input_stream_new_from_data(asset->bytes.data(), gssize(asset->bytes.size()), nullptr);
            size = gint64(asset->bytes.size());
            type = std::string(mime_type_for(asset->path));
          }
          response = webkit_uri_scheme_response_new(stream, size);
          g_object_unref(stream);
          webkit_uri_scheme_response_set_status(response, 200, "OK");
          webkit_uri_scheme_response_set_content_type(response, type.c_str());
          soup_message_headers_append(headers, "Content-Type", type.c_str());
        } else {
          // Anything not found gets a plain-text 404 body.
          static constexpr std::string_view kBody = "Not Found";
          GInputStream* stream = g_memory_input_stream_new_from_data(kBody.data(), gssize(kBody.size()), nullptr);
          response = webkit_uri_scheme_response_new(stream, gint64(kBody.size()));
          g_object_unref(stream);
          webkit_uri_scheme_response_set_status(response, 404, "Not Found");
          webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
          soup_message_headers_append(headers, "Content-Type", "text/plain; charset=utf-8");
        }
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
      },
      this, nullptr);

  if (config.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       auto* impl = static_cast<Impl*>(self);
                       // Automation clients get the configured name and version, parsed by
                       // set_version, as the browser's identity.
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       // The name is what WebDriver clients give as browserName.
                       webkit_application_info_set_name(info, impl->config.name.c_str());
                       set_version(info, impl->config.version);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                                          // WebDriver's new-session request gets the shell's
                                          // existing view; no second view is created.
                                          return static_cast<Impl*>(s)->view;
                                        }),
                                        impl);
                     }),
                     this);
  }
}

void Shell::Impl::build_view() {
  content = webkit_user_content_manager_new();
  // Registered with reply, so each message can be answered later through its
  // WebKitScriptMessageReply. The handler returns TRUE to take ownership of the answer.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "quobel", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::quobel",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     static_cast<Impl*>(self)->on_message(value, reply);
                     return TRUE;
                   }),
                   this);
  // Each script is injected into the top frame at document start, in the order added: bridge,
  // dialogs, opener.
  auto add_script = [this](std::string_view source) {
    std::string text(source);
    WebKitUserScript* script =
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  add_script(bridge_script());
  // Under automation WebDriver answers alert and confirm itself.
  if (!config.automation) add_script(kDialogScript);
  add_script(kOpenerScript);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Any value of QUOBEL_WEB_CONSOLE, even an empty one, copies console messages to stdout.
  if (std::getenv("QUOBEL_WEB_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // Without compositing, hardware acceleration is switched off in the engine too.
  if (compositing == Compositing::off) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "settings", settings, "is-controlled-by-automation",
                                      config.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);

  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     // A new document gets the events from its own ready signal on.
                     // The page's process loaded its extension before any page: the written-out
                     // copy is not needed any more.
                     if (event == WEBKIT_LOAD_COMMITTED) static_cast<Impl*>(self)->extension_folder.remove();
                     // A new load makes the page not ready until its bridge sends the ready call,
                     // so events wait in the queue meanwhile.
                     if (event == WEBKIT_LOAD_STARTED) {
                       static_cast<Impl*>(self)->events.set_ready(false);
                       // Slices of answers the old document did not take are no one's now.
                       static_cast<Impl*>(self)->slices.clear();
                     }
                   }),
                   this);
  // A page whose process ended handles no delivery any more; the events wait for a new page.
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                     static_cast<Impl*>(self)->events.set_ready(false);
                   }),
                   this);
  // Only navigation and new-window decisions are handled; responses and other decisions return
  // FALSE and keep WebKit's default.
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) -> gboolean {
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                         type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       return FALSE;
                     }
                     WebKitNavigationAction* action =
                         webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     std::string address = uri ? uri : "";
                     // Only navigation to app addresses is used. A new-window request is ignored
                     // even for an app address.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_address(address)) {
                       webkit_policy_decision_use(decision);
                       return TRUE;
                     }
                     // Nothing outside the app is shown in the view; a link the user followed to an
                     // external address goes to the system after the address check.
                     webkit_policy_decision_ignore(decision);
                     // External addresses open in the system only when the user triggered them and
                     // is_openable_address accepts them; scripted navigation is simply dropped.
                     if (webkit_navigation_action_is_user_gesture(action) && is_openable_address(address)) {
                       (void)platform::open_with_desktop(address);
                     }
                     return TRUE;
                   }),
                   this);
  // window.close() from the page, or WebDriver ending its session.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     // close_window saves the state before destroying, the same as the title-bar
                     // close button.
                     static_cast<Impl*>(self)->close_window();
                   }),
                   this);
  g_signal_connect(view, "script-dialog", G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* d, gpointer self) -> gboolean {
                     return static_cast<Impl*>(self)->on_script_dialog(d);
                   }),
                   this);

  // File drops are handled only when the window configuration enables them. DragSession turns each
  // drag signal into events for the page and, when it asks, a request for the uri-list data.
  if (config.window.file_drop) {
    struct DropHooks {
      static void handle(Impl* impl, GtkWidget* widget, GdkDragContext* drag, guint time, DragSession::Step step) {
        for (auto& e : step.events) impl->push_event(std::move(e));
        if (step.request_data) {
          impl->drag_data_requested = true;
          gtk_drag_get_data(widget, drag, gdk_atom_intern_static_string("text/uri-list"), time);
        }
      }
    };
    g_signal_connect(view, "drag-motion",
                     G_CALLBACK(+[](GtkWidget* w, GdkDragContext* drag, gint x, gint y, guint time, gpointer self) -> gboolean {
                       if (!is_external_file_drag(w, drag)) return FALSE;
                       auto* impl = static_cast<Impl*>(self);
                       // The session gets the current scale factor with every motion.
                       impl->drag.set_scale(gtk_widget_get_scale_factor(w));
                       DropHooks::handle(impl, w, drag, time, impl->drag.motion(x, y));
                       // An external file drag is always offered as a copy.
                       gdk_drag_status(drag, GDK_ACTION_COPY, time);
                       return TRUE;
                     }),
                     this);
    g_signal_connect(view, "drag-drop",
                     G_CALLBACK(+[](GtkWidget* w, GdkDragContext* drag, gint x, gint y, guint time, gpointer self) -> gboolean {
                       if (!is_external_file_drag(w, drag)) return FALSE;
                       auto* impl = static_cast<Impl*>(self);
                       // GTK emits drag-leave just before drag-drop, so the pending leave is
                       // cancelled here and the page never sees a leave ahead of the drop.
                       if (impl->leave_timer) {
                         g_source_remove(impl->leave_timer);
                         impl->leave_timer = 0;
                       }
                       DropHooks::handle(impl, w, drag, time, impl->drag.drop(x, y));
                       return TRUE;
                     }),
                     this);
    g_signal_connect(view, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget* w, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint,
                                    guint time, gpointer self) {
                       auto* impl = static_cast<Impl*>(self);
                       // Data the shell did not ask for goes to WebKit; the flag is cleared so
                       // only one reply is taken per request.
                       if (!impl->drag_data_requested) return;
                       impl->drag_data_requested = false;
                       g_signal_stop_emission_by_name(w, "drag-data-received");
                       const guchar* bytes = gtk_selection_data_get_data(data);
                       gint length = gtk_selection_data_get_length(data);
                       std::string list = bytes && length > 0 ? std::string(reinterpret_cast<const char*>(bytes), size_t(length)) : "";
                       auto step = impl->drag.data(paths_from_uri_list(list));
                       // The drag finishes only when the step's first event is a drop. Data that
                       // came during motion leaves the drag open.
                       bool dropped = !step.events.empty() && step.events.front().name == kDragDrop;
                       DropHooks::handle(impl, w, drag, time, std::move(step));
                       // The view never opens the dropped files itself.
                       if (dropped) gtk_drag_finish(drag, TRUE, FALSE, time);
                     }),
                     this);
    g_signal_connect(view, "drag-leave", G_CALLBACK(+[](GtkWidget* w, GdkDragContext* drag, guint, gpointer self) {
                       if (!is_external_file_drag(w, drag)) return;
                       auto* impl = static_cast<Impl*>(self);
                       // WebKit's own handler is skipped. The leave is flushed 150 ms later, so
                       // that a drop arriving in between can cancel it and a new leave restarts
                       // the wait.
                       g_signal_stop_emission_by_name(w, "drag-leave");
                       impl->drag.leave();
                       if (impl->leave_timer) g_source_remove(impl->leave_timer);
                       impl->leave_timer = g_timeout_add(
                           150,
                           +[](gpointer s) -> gboolean {
                             auto* i = static_cast<Impl*>(s);
                             i->leave_timer = 0;
                             if (auto e = i->drag.flush_leave()) i->push_event(std::move(*e));
                             return G_SOURCE_REMOVE;
                           },
                           impl);
                     }),
                     this);
  }
}

// Builds the top-level window from the configuration, adds the view, and applies saved state last
// so that it overrides the configured size and position.
void Shell::Impl::build_window() {
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.window.width, config.window.height);
  // A minimum size hint is set only when at least one limit is positive; the other stays 0.
  if (config.window.min_width > 0 || config.window.min_height > 0) {
    GdkGeometry limits{};
    limits.min_width = config.window.min_width;
    limits.min_height = config.window.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(GTK_WINDOW(window), config.window.resizable ? TRUE : FALSE);
  // A fixed window is also pinned to its configured size.
  if (!config.window.resizable) gtk_widget_set_size_request(window, config.window.width, config.window.height);
  gtk_window_set_decorated(GTK_WINDOW(window), config.window.decorations ? TRUE : FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), config.window.always_on_top ? TRUE : FALSE);
  if (config.window.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  // The window icon comes from the embedded /favicon.png. A loader that failed is still closed
  // before it is released, and a bad image simply leaves no icon.
  if (auto icon = config.assets.find("/favicon.png")) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon->bytes.data()), icon->bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  apply_saved_state();
  // Returning FALSE lets the close go on after the state is saved.
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     (void)static_cast<Impl*>(self)->save_state();
                     return FALSE;
                   }),
                   this);
  // Clearing both pointers makes every later call see no window or view. The loop quits only if
  // run started it.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     impl->window = nullptr;
                     impl->view = nullptr;
                     if (impl->loop_running) gtk_main_quit();
                   }),
                   this);
}

// ---- window state -----------------------------------------------------------------------------

void Shell::Impl::apply_saved_state() {
  // Without a state file, or with no entry for this window's label, the window keeps its
  // configured size and centring.
  if (!window || config.window.state_file.empty()) return;
  auto saved = read_window_state(config.window.state_file, config.window.label);
  if (!saved) return;  // nothing kept yet: the configured size, centred as configured
  GtkWindow* w = GTK_WINDOW(window);
  // Size is restored only for resizable windows, so a fixed window keeps its configured size.
  if (config.window.resizable) {
    gtk_window_set_default_size(w, saved->width, saved->height);
    gtk_window_resize(w, saved->width, saved->height);
  }
  // The position must be NONE first, or a centred window would ignore the move.
  gtk_window_set_position(w, GTK_WIN_POS_NONE);
  gtk_window_move(w, saved->x, saved->y);
  gtk_window_set_decorated(w, saved->decorated ? TRUE : FALSE);
  if (saved->maximized) gtk_window_maximize(w);
  if (saved->fullscreen) gtk_window_fullscreen(w);
  // A window saved hidden is shown all the same: open() shows it.
}

// Writes this window's size, position and flags under its label. Without a window or a state file
// it does nothing and reports success.
common::Status Shell::Impl::save_state() {
  if (!window || config.window.state_file.empty()) return {};
  GtkWindow* w = GTK_WINDOW(window);
  WindowState state;
  auto previous = read_window_state(config.window.state_file, config.window.label);
  GdkWindow* gdk = gtk_widget_get_window(window);
  GdkWindowState flags = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  state.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  // A maximised or fullscreen window keeps the geometry saved earlier, so unmaximising later
  // returns to it. With no earlier entry, the current maximised size is stored.
  if ((state.maximized || state.fullscreen) && previous) {
    // The size to come back to is the one from before.
    state.width = previous->width;
    state.height = previous->height;
    state.x = previous->x;
    state.y = previous->y;
  } else {
    gtk_window_get_size(w, &state.width, &state.height);
    gtk_window_get_position(w, &state.x, &state.y);
  }
  state.visible = gtk_widget_get_visible(window);
  state.decorated = gtk_window_get_decorated(w);
  return write_window_state(config.window.state_file, config.window.label, state);
}

// Saving failures are ignored so that closing always goes on.
void Shell::Impl::close_window() {
  if (!window) return;
  (void)save_state();
  gtk_widget_destroy(window);
}

// ---- Shell ------------------------------------------------------------------------------------

common::Result<std::unique_ptr<Shell>> Shell::create(Config config) {
  // Chooses compositing from the environment variable and the DRI devices. Returns a failure
  // naming DISPLAY when GTK cannot open a display.
  const Compositing compositing = choose_compositing(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), dri_devices());
  {
    // Without a GPU nothing of this process draws through OpenGL, yet GDK sets it up as it opens
    // the display, to choose its visuals: that loads the software rasteriser and its compiler
    // library, a tenth of a second or more before the page's processes can even be started.
    std::optional<StartVariable> no_gl;
    // GDK_GL is disabled only while GTK initialises, unless the user set it, and is restored when
    // the block ends.
    if (compositing == Compositing::off) no_gl.emplace("GDK_GL", "disable", StartVariable::UserValue::wins);
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = std::getenv("DISPLAY");
      return common::fail(std::string("cannot open display: ") + (display ? display : ""));
    }
  }
  auto impl = std::make_unique<Impl>();
  impl->compositing = compositing;
  impl->config = std::move(config);
  // Taken again here as the thread that ran gtk_init, which every later GTK call must also use.
  impl->gtk_thread = std::this_thread::get_id();
  return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Shell::~Shell() = default;

void Shell::set_invoke_handler(InvokeFn invoke) { impl_->invoke = std::move(invoke); }
void Shell::set_file_answer_handler(FileAnswerFn files) { impl_->files = std::move(files); }
void Shell::set_setup_hook(SetupFn setup) { impl_->setup = std::move(setup); }
void Shell::emit(std::string name, std::string payload_json) {
  impl_->push_event({std::move(name), std::move(payload_json)});
}

// Does nothing while a window exists. The font folder must be known before build_context, which
// adds it to the sandbox. The variables set here last until open returns, and are then as before.
void Shell::open() {
  if (impl_->window) return;
  // The page's processes read the stand-ins from a configuration file: the engine's drawing
  // library loads a configuration of its own when the process starts, which the rules the
  // extension adds later do not reach, and it walks the whole font list there for a character
  // every new font is measured by. The processes are started with this process's environment as
  // the page is loaded; this process keeps its own (Pango loads it on a thread of its own meanwhile).
  std::optional<std::string> page_fonts;
  if (impl_->config.font_stand_in) {
    const auto& stand_in = *impl_->config.font_stand_in;
    const std::string folder = cache_directory(impl_->config.identifier) + "/page-fonts";
    if (auto written = write_page_fonts(stand_in.families, stand_in.family, folder)) {
      impl_->page_fonts_folder = folder;
      page_fonts = std::move(*written);
    } else {
      g_warning("the page's font configuration could not be written out: %s", written.error().c_str());
    }
  }
  // Without a GPU the engine still sets up an OpenGL display of its own for sharing the page's
  // buffers between the processes, the same cost again ahead of the page's processes; with the
  // sharing switched off it comes after they started. The page's process opens the display with
  // GDK as well, and is started with this environment as the page is loaded.
  std::optional<StartVariable> no_gl;
  std::optional<StartVariable> no_shared_buffers;
  if (impl_->compositing == Compositing::off) {
    // Both switches yield to values the user already set.
    no_gl.emplace("GDK_GL", "disable", StartVariable::UserValue::wins);
    no_shared_buffers.emplace("WEBKIT_DISABLE_DMABUF_RENDERER", "1", StartVariable::UserValue::wins);
  }
  impl_->build_context();
  impl_->build_view();
  impl_->build_window();
  {
    std::optional<StartVariable> fonts;
    // FONTCONFIG_FILE overrides even a user value, but only around the page load that starts the
    // page's processes.
    if (page_fonts) fonts.emplace("FONTCONFIG_FILE", page_fonts->c_str(), StartVariable::UserValue::replaced);
    // The page's engine sized for the processors this program may run on, not the machine's.
    std::optional<StartVariable> processors;
    // The count is computed from the user's variable, this process's allowed processors and the
    // online count. The variable is set only when a count results, and a user value wins.
    if (auto count = engine_processor_count(std::getenv(kEngineProcessorsVariable), allowed_processors(),
                                            sysconf(_SC_NPROCESSORS_ONLN))) {
      processors.emplace(kEngineProcessorsVariable, std::to_string(*count).c_str(), StartVariable::UserValue::wins);
    }
    std::string start = std::string(kAppOrigin) + impl_->config.window.page;
    webkit_web_view_load_uri(impl_->view, start.c_str());
  }
  gtk_widget_show_all(impl_->window);
  gtk_widget_grab_focus(GTK_WIDGET(impl_->view));
}

// Setup is posted, so it runs once the loop is running, and only if the shell is still alive.
// Always returns 0 once the loop ends.
int Shell::run() {
  open();
  if (impl_->setup) {
    std::weak_ptr<bool> guard = impl_->alive;
    post_to_main([this, guard] {
      if (auto a = guard.lock(); a && *a && impl_->setup) impl_->setup();
    });
  }
  impl_->loop_running = true;
  gtk_main();
  impl_->loop_running = false;
  return 0;
}

// Does nothing outside run, where no loop is running.
void Shell::quit() {
  if (impl_->loop_running) gtk_main_quit();
}

// Runs the body inside an async function and answers with the JSON text of its result, undefined
// becoming null. "return 1 + 1" gives "2", and a body without return gives "null". A script error
// or a rejected promise answers a failure with WebKit's message. Without a view it fails at once.
void Shell::evaluate(std::string body, std::function<void(common::Result<std::string>)> done) {
  if (!impl_->view) {
    done(common::fail("no page"));
    return;
  }
  std::string function = "const __value = await (async () => {\n" + body +
                         "\n})();\nreturn JSON.stringify(__value === undefined ? null : __value);";
  auto* heap = new std::function<void(common::Result<std::string>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      impl_->view, function.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(common::Result<std::string>)>> fn(
            static_cast<std::function<void(common::Result<std::string>)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::string message = error ? error->message : "evaluation failed";
          if (error) g_error_free(error);
          (*fn)(common::fail(message));
          return;
        }
        gchar* text = jsc_value_to_string(value);
        std::string out = text ? text : "null";
        g_free(text);
        g_object_unref(value);
        (*fn)(out);
      },
      heap);
}

// Counts only handovers the extension took.
std::size_t Shell::answers_handed_over() const { return impl_->handed_over; }
std::size_t Shell::files_handed_over() const { return impl_->files_handed; }

// Empty when there is no view or nothing has loaded yet.
std::string Shell::current_uri() const {
  const gchar* uri = impl_->view ? webkit_web_view_get_uri(impl_->view) : nullptr;
  return uri ? uri : "";
}

}  // namespace shell
