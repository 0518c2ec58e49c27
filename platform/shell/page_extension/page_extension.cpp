// The page's process side of the window's bridge: reads a large answer from the stream the shell
// writes it into and hands its text to the page's bridge as one string, far cheaper than the same
// text copied through the view's messages; and reads a file the shell opened for the page straight
// into a byte array of the page's own. The page's process only ever gets descriptors from the
// shell, never a path to open. At its start it also gives the fonts the stylesheet names for
// other systems their stand-in here.
#include <fontconfig/fontconfig.h>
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
#include <vector>

#include "platform/shell/font_stand_ins.hpp"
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
  void reset(T* value) {
    if (p) g_object_unref(p);
    p = value;
  }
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

// Only the application's own page is handed anything.
bool is_application_page(WebKitWebPage* page) {
  const char* uri = webkit_web_page_get_uri(page);
  return uri && std::string_view(uri).starts_with(ho::kAppPagePrefix);
}

// The page's bridge and the byte array it gave for what comes.
struct Room {
  Ref<JSCContext> context{nullptr};
  Ref<JSCValue> bridge{nullptr};
  Ref<JSCValue> array{nullptr};
  char* data = nullptr;
};

// Asks the bridge's method `method` for room for `length` bytes of the `what`: an error text or "".
std::string ask_room(WebKitWebPage* page, const char* method, guint64 length, const char* what, Room& room) {
  // Marked for the next major interface; this one offers nothing else for the main frame.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
#pragma GCC diagnostic pop
  room.context.reset(webkit_frame_get_js_context(frame));
  Ref<JSCValue> global(jsc_context_get_global_object(room.context.get()));
  room.bridge.reset(jsc_value_object_get_property(global.get(), "__quobel"));
  if (!jsc_value_is_object(room.bridge.get())) return "the page has no bridge";
  room.array.reset(
      jsc_value_object_invoke_method(room.bridge.get(), method, G_TYPE_DOUBLE, double(length), G_TYPE_NONE));
  if (auto error = take_exception(room.context.get()); !error.empty()) return error;
  gsize size = 0;
  void* data =
      jsc_value_is_typed_array(room.array.get()) ? jsc_value_typed_array_get_data(room.array.get(), &size) : nullptr;
  if (!data || size < length) return std::string("the page gave no room for the ") + what;
  room.data = static_cast<char*>(data);
  return {};
}

// Reads `length` bytes into `into`: from a file by offset, from a stream in sequence.
std::string read_all(int fd, char* into, guint64 length, bool from_file) {
  for (guint64 done = 0; done < length;) {
    const ssize_t n =
        from_file ? pread(fd, into + done, length - done, off_t(done)) : read(fd, into + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    // A file cut short since it was opened is refused, and its command reads it as it is now.
    if (n < 0) return std::string("read: ") + std::strerror(errno);
    if (n == 0) return from_file ? "read: the file ended early" : "read: the answer ended early";
    done += guint64(n);
  }
  return {};
}

std::string hand_over(WebKitWebPage* page, GVariant* parameters, GUnixFDList* fds) {
  if (!is_application_page(page)) return "not the application's page";
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(ho::kParameters))) return "bad parameters";
  guint64 number = 0;
  guint64 length = 0;
  gboolean ascii = FALSE;
  g_variant_get(parameters, ho::kParameters, &number, &length, &ascii);
  if (!fds || g_unix_fd_list_get_length(fds) != 1) return "no answer stream";
  Descriptor answer{g_unix_fd_list_get(fds, 0, nullptr)};
  if (answer.fd < 0) return "no answer stream";

  // The bridge's own byte array, used again from one answer to the next: fresh memory would cost
  // a fault per page before the first byte is copied.
  Room room;
  if (auto error = ask_room(page, ho::kRoom, length, "answer", room); !error.empty()) return error;
  if (auto error = read_all(answer.fd, room.data, length, false); !error.empty()) return error;
  Ref<JSCValue> taken(jsc_value_object_invoke_method(room.bridge.get(), ho::kTake, G_TYPE_DOUBLE, double(number),
                                                     G_TYPE_DOUBLE, double(length), G_TYPE_BOOLEAN, ascii,
                                                     G_TYPE_NONE));
  return take_exception(room.context.get());
}

std::string take_file(WebKitWebPage* page, GVariant* parameters, GUnixFDList* fds) {
  if (!is_application_page(page)) return "not the application's page";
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

  Room room;
  if (auto error = ask_room(page, ho::kFileRoom, length, "file", room); !error.empty()) return error;
  // The page's fresh array is untouched memory: asked for in large pages, it costs a fault per
  // 2 MB instead of one per 4 KB, and a fault is far dearer than the copy on this kind of machine.
  // Only a hint: what the memory holds and who owns it stay as they are.
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  const auto first = (reinterpret_cast<std::uintptr_t>(room.data) + kLarge - 1) & ~(kLarge - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(room.data) + length) & ~(kLarge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  if (auto error = read_all(file.fd, room.data, length, true); !error.empty()) return error;
  Ref<JSCValue> taken(jsc_value_object_invoke_method(room.bridge.get(), ho::kTakeFile, G_TYPE_DOUBLE, double(number),
                                                     JSC_TYPE_VALUE, room.array.get(), G_TYPE_STRING, mime.c_str(),
                                                     G_TYPE_NONE));
  return take_exception(room.context.get());
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  const bool file = g_strcmp0(name, ho::kFile) == 0;
  if (!file && g_strcmp0(name, ho::kHandOver) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  std::string refused = file ? take_file(page, parameters, fds) : hand_over(page, parameters, fds);
  WebKitUserMessage* reply = refused.empty()
                                 ? webkit_user_message_new(ho::kTaken, nullptr)
                                 : webkit_user_message_new(ho::kRefused, g_variant_new_string(refused.c_str()));
  webkit_user_message_send_reply(message, reply);
  return TRUE;
}

// Added to the configuration in use, for a page process started again after the page (the
// processes started with it read them from their configuration file too).
void stand_in_fonts(const std::vector<std::string>& families, const std::string& family) {
  if (families.empty() || family.empty()) return;
  const std::string config = shell::stand_in_font_config(families, family, "");
  // A page drawn without them only looks its fonts up slower.
  if (!FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(config.c_str()), FcTrue))
    g_warning("the page's font stand-ins were not taken");
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  auto* parameters = const_cast<GVariant*>(data);
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(ho::kInitParameters))) {
    GVariantIter* names = nullptr;
    const gchar* family = nullptr;
    g_variant_get(parameters, "(as&s)", &names, &family);
    std::vector<std::string> families;
    const gchar* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name)) families.emplace_back(name);
    g_variant_iter_free(names);
    stand_in_fonts(families, family ? family : "");
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer) {
                     g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
                   }),
                   nullptr);
}
