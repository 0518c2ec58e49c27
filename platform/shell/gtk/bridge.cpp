#include "platform/shell/gtk/shell_private.hpp"

#include <gio/gunixfdlist.h>

#include <optional>
#include <string>

#include "platform/shell/addresses.hpp"
#include "platform/shell/answer_stream.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/handover.hpp"
#include "platform/shell/permissions.hpp"

namespace shell {

namespace {

struct ExtensionAnswer {
  bool taken = false;      // the page's extension took what was handed over
  bool unhandled = false;  // no extension is loaded in the page to take it
};

// Reads the page extension's answer to a hand-over. A refusal that says why (`what` names the
// thing handed over) is written to the log; the caller then answers by the other way.
ExtensionAnswer read_extension_answer(GObject* source, GAsyncResult* result, const char* what = nullptr) {
  GError* error = nullptr;
  WebKitUserMessage* answer = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
  ExtensionAnswer read;
  read.taken = answer && g_strcmp0(webkit_user_message_get_name(answer), handover::kTaken) == 0;
  read.unhandled = error && g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE);
  if (what && answer && !read.taken && g_strcmp0(webkit_user_message_get_name(answer), handover::kRefused) == 0) {
    if (GVariant* why = webkit_user_message_get_parameters(answer);
        why && g_variant_is_of_type(why, G_VARIANT_TYPE_STRING))
      g_warning("the page's extension refused %s: %s", what, g_variant_get_string(why, nullptr));
  }
  if (error) g_error_free(error);
  if (answer) g_object_unref(answer);
  return read;
}

}  // namespace

const std::string kWindowClosedAnswer = tagged(ReplyTag::error, "the window closed");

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

// ---- events -------------------------------------------------------------------------------

void Shell::Impl::push_event(ShellEvent event) {
  if (!events.push(std::move(event))) return;
  std::weak_ptr<bool> guard = alive;
  post_to_main([this, guard] {
    if (auto a = guard.lock(); a && *a) drain_events();
  });
}

void Shell::Impl::drain_events(bool now) {
  auto delivery = events.take(now);
  if (!delivery.events.empty()) send_events(std::move(delivery));
}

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
      view, "window.__quobel && window.__quobel.__deliver(b);", -1, g_variant_builder_end(&builder), nullptr, nullptr,
      nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
        GError* error = nullptr;
        if (JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
          g_object_unref(value);
        }
        if (error) g_error_free(error);
        auto a = sent->alive.lock();
        if (a && *a && sent->impl->events.handled(sent->number)) sent->impl->drain_events();
      },
      new Sent{alive, this, delivery.number});
}

// ---- commands -----------------------------------------------------------------------------

void Shell::Impl::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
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
  const PageMessage message = page_message(std::move(members[0]), std::move(members[1]), std::move(members[2]));
  const std::string& name = message.name;
  const std::string& args = message.args;
  const gchar* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  const bool own_page = std::string_view(uri ? uri : "").starts_with(std::string(kAppOrigin) + "/");
  const Route where = route(message, own_page, bool(invoke));

  if (where == Route::slice) {
    // A slice is bridge text already, not an answer to encode once more.
    std::string slice = slices.next(args);
    webkit_script_message_reply_return_error_message(reply, slice.c_str());
    return;
  }

  webkit_script_message_reply_ref(reply);
  std::weak_ptr<bool> guard = alive;
  auto deliver = [this, guard, reply](common::Result<std::string> answer) {
    // The answer travels as the reply's message text: a plain string crosses to the page far
    // faster than a script value (a 50 MB page preview is one such answer), and a large one in
    // slices, unless the window is gone and no page can ask for them.
    std::string text = encode_answer(std::move(answer));
    if (auto a = guard.lock(); a && *a) {
      // The events sent before the answer reach the page before it, as they were sent.
      drain_events(true);
      // The page's extension takes a large answer from a stream; where it cannot, the answer
      // goes in slices.
      switch (answer_way(text.size(), !extension_missing && view)) {
        case AnswerWay::hand_over:
          if (hand_over(text, reply)) return;
          [[fallthrough]];
        case AnswerWay::slices: text = slices.pass_or_keep(std::move(text)); break;
        case AnswerWay::in_reply: break;
      }
    }
    webkit_script_message_reply_return_error_message(reply, text.c_str());
    webkit_script_message_reply_unref(reply);
  };
  if (where == Route::command && message.wants_file && offer_file(name, args, reply, deliver)) return;
  ReplyFn answer = once_reply(std::move(deliver), post_to_main, gtk_thread);

  switch (where) {
    // Kept by hand: clang-format 14 pulls a try block up onto its case label.
    // clang-format off
    case Route::facility:
      try {
        dispatch_facility(name, args, answer);
      } catch (const std::exception& e) {
        answer(common::fail(e.what()));
      }
      return;
    // clang-format on
    case Route::command: invoke_guarded(invoke, name, args, answer); return;
    default: answer(common::fail(refusal(where, name))); return;
  }
}

namespace {

// A large answer on its way through the page's extension. The text stays here until the
// extension took it: refused, it goes in slices after all.
struct HandOver {
  Shell::Impl* impl = nullptr;
  std::weak_ptr<bool> guard;
  WebKitScriptMessageReply* reply = nullptr;
  std::shared_ptr<const std::string> text;
  std::uint64_t number = 0;
};

}  // namespace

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
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
  WebKitUserMessage* message =
      webkit_user_message_new_with_fd_list(handover::kHandOver,
                                           g_variant_new(handover::kParameters, guint64(pending->number),
                                                         guint64(shared->size()), gboolean(is_ascii(*shared))),
                                           fds);
  g_object_unref(fds);
  webkit_web_view_send_message_to_page(
      view, message, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<HandOver> h(static_cast<HandOver*>(data));
        const auto [taken, unhandled] = read_extension_answer(source, result);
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
        const auto [taken, unhandled] = read_extension_answer(source, result, "a file");
        auto a = h->guard.lock();
        if (!a || !*a) {
          webkit_script_message_reply_return_error_message(h->reply, kWindowClosedAnswer.c_str());
          webkit_script_message_reply_unref(h->reply);
          return;
        }
        Impl* impl = h->impl;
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
        ReplyFn answer_by_command = once_reply(std::move(h->deliver), post_to_main, impl->gtk_thread);
        invoke_guarded(impl->invoke, h->name, h->args, answer_by_command);
      },
      pending);
  return true;
}

void Shell::Impl::dispatch_facility(const std::string& name, const std::string& args_text, const ReplyFn& reply) {
  if (name == kReadyCall) {
    events.set_ready(true);
    reply(std::string("null"));
    drain_events();
    return;
  }
  if (name == kPaintedCall) {
    show_window();
    reply(std::string("null"));
    if (painted) painted(args_text);
    return;
  }
  if (!facility_allowed(name, config.permissions)) {
    reply(common::fail(refusal_text(name, config.window.label)));
    return;
  }
  run_facility(*this, std::string_view(name).substr(kFacilityPrefix.size()), args_text, reply);
}

}  // namespace shell
