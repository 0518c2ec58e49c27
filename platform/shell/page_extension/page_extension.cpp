// The page's process side of the window's bridge: reads a large answer from the stream the shell
// writes it into and hands its text to the page's bridge as one string, far cheaper than the same
// text copied through the view's messages; and reads a file the shell opened for the page straight
// into a byte array of the page's own. The page's process only ever gets descriptors from the
// shell, never a path to open.
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/shell/handover.hpp"

namespace {

namespace ho = shell::handover;

// Releases a GObject reference at the end of the scope.
template <class T>
struct Ref {
  T* p = nullptr;
  explicit Ref(T* value) : p(value) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p) g_object_unref(p);
  }
  T* get() const { return p; }
};

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// The text of the pending JS exception, which is cleared.
std::string take_exception(JSCContext* context) {
  JSCException* exception = jsc_context_get_exception(context);
  if (!exception) return {};
  const char* message = jsc_exception_get_message(exception);
  std::string text = message ? message : "exception";
  jsc_context_clear_exception(context);
  return text;
}

std::string hand_over(WebKitWebPage* page, GVariant* parameters, GUnixFDList* fds) {
  const char* uri = webkit_web_page_get_uri(page);
  if (!uri || !std::string_view(uri).starts_with(ho::kAppPagePrefix)) return "not the application's page";
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(ho::kParameters))) return "bad parameters";
  guint64 number = 0;
  guint64 length = 0;
  gboolean ascii = FALSE;
  g_variant_get(parameters, ho::kParameters, &number, &length, &ascii);
  if (!fds || g_unix_fd_list_get_length(fds) != 1) return "no answer stream";
  Descriptor answer{g_unix_fd_list_get(fds, 0, nullptr)};
  if (answer.fd < 0) return "no answer stream";

  // Marked for the next major interface; this one offers nothing else for the main frame.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
#pragma GCC diagnostic pop
  Ref<JSCContext> context(webkit_frame_get_js_context(frame));
  Ref<JSCValue> global(jsc_context_get_global_object(context.get()));
  Ref<JSCValue> bridge(jsc_value_object_get_property(global.get(), "__quobel"));
  if (!jsc_value_is_object(bridge.get())) return "the page has no bridge";
  // The bridge's own byte array, used again from one answer to the next: fresh memory would cost
  // a fault per page before the first byte is copied.
  Ref<JSCValue> room(jsc_value_object_invoke_method(bridge.get(), ho::kRoom, G_TYPE_DOUBLE, double(length), G_TYPE_NONE));
  if (auto error = take_exception(context.get()); !error.empty()) return error;
  gsize room_size = 0;
  void* target = jsc_value_is_typed_array(room.get()) ? jsc_value_typed_array_get_data(room.get(), &room_size) : nullptr;
  if (!target || room_size < length) return "the page gave no room for the answer";
  // Read straight into the room, whose memory is used again from one answer to the next.
  auto* into = static_cast<char*>(target);
  for (guint64 done = 0; done < length;) {
    const ssize_t n = read(answer.fd, into + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::string("read: ") + (n < 0 ? std::strerror(errno) : "the answer ended early");
    done += guint64(n);
  }
  Ref<JSCValue> taken(jsc_value_object_invoke_method(bridge.get(), ho::kTake, G_TYPE_DOUBLE, double(number),
                                                     G_TYPE_DOUBLE, double(length), G_TYPE_BOOLEAN, ascii, G_TYPE_NONE));
  if (auto error = take_exception(context.get()); !error.empty()) return error;
  return {};
}

std::string take_file(WebKitWebPage* page, GVariant* parameters, GUnixFDList* fds) {
  const char* uri = webkit_web_page_get_uri(page);
  if (!uri || !std::string_view(uri).starts_with(ho::kAppPagePrefix)) return "not the application's page";
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(ho::kFileParameters))) return "bad parameters";
  guint64 number = 0;
  guint64 length = 0;
  gchar* type = nullptr;
  g_variant_get(parameters, ho::kFileParameters, &number, &length, &type);
  std::string mime = type ? type : "";
  g_free(type);
  if (!fds || g_unix_fd_list_get_length(fds) != 1) return "no file";
  Descriptor file{g_unix_fd_list_get(fds, 0, nullptr)};
  if (file.fd < 0) return "no file";
  struct stat st {};
  if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return "not a regular file";

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
#pragma GCC diagnostic pop
  Ref<JSCContext> context(webkit_frame_get_js_context(frame));
  Ref<JSCValue> global(jsc_context_get_global_object(context.get()));
  Ref<JSCValue> bridge(jsc_value_object_get_property(global.get(), "__quobel"));
  if (!jsc_value_is_object(bridge.get())) return "the page has no bridge";
  Ref<JSCValue> buffer(jsc_value_object_invoke_method(bridge.get(), ho::kFileRoom, G_TYPE_DOUBLE, double(length), G_TYPE_NONE));
  if (auto error = take_exception(context.get()); !error.empty()) return error;
  gsize room_size = 0;
  void* target = jsc_value_is_typed_array(buffer.get()) ? jsc_value_typed_array_get_data(buffer.get(), &room_size) : nullptr;
  if (!target || room_size < length) return "the page gave no room for the file";
  // The page's fresh array is untouched memory: asked for in large pages, it costs a fault per
  // 2 MB instead of one per 4 KB, and a fault is far dearer than the copy on this kind of machine.
  // Only a hint: what the memory holds and who owns it stay as they are.
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  const auto first = (reinterpret_cast<std::uintptr_t>(target) + kLarge - 1) & ~(kLarge - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(target) + length) & ~(kLarge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  auto* into = static_cast<char*>(target);
  for (guint64 done = 0; done < length;) {
    const ssize_t n = pread(file.fd, into + done, length - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    // A file cut short since it was opened is refused, and its command reads it as it is now.
    if (n <= 0) return std::string("read: ") + (n < 0 ? std::strerror(errno) : "the file ended early");
    done += guint64(n);
  }
  Ref<JSCValue> taken(jsc_value_object_invoke_method(bridge.get(), ho::kTakeFile, G_TYPE_DOUBLE, double(number),
                                                     JSC_TYPE_VALUE, buffer.get(), G_TYPE_STRING, mime.c_str(),
                                                     G_TYPE_NONE));
  if (auto error = take_exception(context.get()); !error.empty()) return error;
  return {};
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  const bool file = g_strcmp0(name, ho::kFile) == 0;
  if (!file && g_strcmp0(name, ho::kHandOver) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  std::string refused = file ? take_file(page, parameters, fds) : hand_over(page, parameters, fds);
  WebKitUserMessage* reply =
      refused.empty() ? webkit_user_message_new(ho::kTaken, nullptr)
                      : webkit_user_message_new(ho::kRefused, g_variant_new_string(refused.c_str()));
  webkit_user_message_send_reply(message, reply);
  return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer) {
                     g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
                   }),
                   nullptr);
}
