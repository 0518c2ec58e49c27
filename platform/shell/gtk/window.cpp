#include "platform/shell/gtk/shell_private.hpp"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/json_writer.hpp"
#include "platform/opener/opener.hpp"
#include "platform/shell/addresses.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/engine_processors.hpp"
#include "platform/shell/page_fonts.hpp"
#include "platform/shell/window_state.hpp"

namespace shell {

namespace {

// A variable of the environment set for one step of the start alone: it is as it was again once
// the step has read it, so nothing the program starts later (the opener, the office conversion)
// sees it. A switch yields to a value the user set; the page's own files replace it.
class StartVariable {
 public:
  enum class UserValue { wins, replaced };
  StartVariable(const char* name, const char* value, UserValue user) : name_(name) {
    if (const char* before = std::getenv(name)) {
      if (user == UserValue::wins) return;
      before_ = before;
    }
    g_setenv(name, value, TRUE);
    set_ = true;
  }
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

}  // namespace

Shell::Impl::~Impl() {
  *alive = false;
  if (leave_timer) g_source_remove(leave_timer);
  if (show_timer) g_source_remove(show_timer);
  if (stage) gtk_widget_destroy(stage);
  if (window) gtk_widget_destroy(window);
  if (content) g_object_unref(content);
  if (context) g_object_unref(context);
}

// ---- what the facilities ask of the window ------------------------------------------------------

common::Status Shell::Impl::open_address(const std::string& address) {
  return platform::opener::open_with_desktop(address);
}

std::string Shell::Impl::engine_version() const {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

std::string Shell::Impl::title() const { return window ? gtk_window_get_title(GTK_WINDOW(window)) : ""; }

int Shell::Impl::scale_factor() const { return window ? gtk_widget_get_scale_factor(window) : 1; }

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

void Shell::Impl::close_soon() {
  std::weak_ptr<bool> guard = alive;
  post_to_main([this, guard] {
    if (auto a = guard.lock(); a && *a) close_window();
  });
}

void Shell::Impl::build_window() {
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.window.width, config.window.height);
  if (config.window.min_width > 0 || config.window.min_height > 0) {
    GdkGeometry limits{};
    limits.min_width = config.window.min_width;
    limits.min_height = config.window.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(GTK_WINDOW(window), config.window.resizable ? TRUE : FALSE);
  if (!config.window.resizable) gtk_widget_set_size_request(window, config.window.width, config.window.height);
  gtk_window_set_decorated(GTK_WINDOW(window), config.window.decorations ? TRUE : FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), config.window.always_on_top ? TRUE : FALSE);
  if (config.window.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  if (auto icon = config.assets.find("/favicon.png")) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon->bytes.data()), icon->bytes.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }
  if (config.window.shown_when_painted) {
    // An off-screen window maps the view, so the engine lays out and paints the page, which it
    // does for no view of an unmapped window; the view moves into the window with its picture.
    stage = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(stage), config.window.width, config.window.height);
    gtk_container_add(GTK_CONTAINER(stage), GTK_WIDGET(view));
  } else {
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  }
  apply_saved_state();
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     (void)static_cast<Impl*>(self)->save_state();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     impl->window = nullptr;
                     impl->view = nullptr;
                     if (impl->stage) gtk_widget_destroy(impl->stage);
                     impl->stage = nullptr;
                     if (impl->loop_running) gtk_main_quit();
                   }),
                   this);
}

// ---- window state -----------------------------------------------------------------------------

void Shell::Impl::apply_saved_state() {
  if (!window || config.window.state_file.empty()) return;
  auto saved = read_window_state(config.window.state_file, config.window.label);
  if (!saved) return;  // nothing kept yet: the configured size, centred as configured
  GtkWindow* w = GTK_WINDOW(window);
  if (config.window.resizable) {
    gtk_window_set_default_size(w, saved->width, saved->height);
    gtk_window_resize(w, saved->width, saved->height);
  }
  gtk_window_set_position(w, GTK_WIN_POS_NONE);
  gtk_window_move(w, saved->x, saved->y);
  gtk_window_set_decorated(w, saved->decorated ? TRUE : FALSE);
  if (saved->maximized) gtk_window_maximize(w);
  if (saved->fullscreen) gtk_window_fullscreen(w);
  // A window saved hidden is shown all the same: open() shows it.
}

common::Status Shell::Impl::save_state() {
  if (!window || config.window.state_file.empty()) return {};
  GtkWindow* w = GTK_WINDOW(window);
  WindowState state;
  auto previous = read_window_state(config.window.state_file, config.window.label);
  GdkWindow* gdk = gtk_widget_get_window(window);
  GdkWindowState flags = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  state.maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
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

void Shell::Impl::show_window() {
  if (!window) return;
  if (show_timer) g_source_remove(show_timer);
  show_timer = 0;
  if (stage) {
    g_object_ref(view);
    gtk_container_remove(GTK_CONTAINER(stage), GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_object_unref(view);
    gtk_widget_destroy(stage);
    stage = nullptr;
  } else if (gtk_widget_get_visible(window)) {
    return;
  }
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

void Shell::Impl::close_window() {
  if (!window) return;
  (void)save_state();
  gtk_widget_destroy(window);
}

// ---- Shell ------------------------------------------------------------------------------------

common::Result<std::unique_ptr<Shell>> Shell::create(Config config) {
  const Compositing compositing = choose_compositing(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), dri_devices());
  {
    // Without a GPU nothing of this process draws through OpenGL, yet GDK sets it up as it opens
    // the display, to choose its visuals: that loads the software rasteriser and its compiler
    // library, a tenth of a second or more before the page's processes can even be started.
    std::optional<StartVariable> no_gl;
    if (compositing == Compositing::off) no_gl.emplace("GDK_GL", "disable", StartVariable::UserValue::wins);
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = std::getenv("DISPLAY");
      return common::fail(std::string("cannot open display: ") + (display ? display : ""));
    }
  }
  auto impl = std::make_unique<Impl>();
  impl->compositing = compositing;
  impl->config = std::move(config);
  impl->gtk_thread = std::this_thread::get_id();
  return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Shell::~Shell() = default;

void Shell::set_invoke_handler(InvokeFn invoke) { impl_->invoke = std::move(invoke); }
void Shell::set_file_answer_handler(FileAnswerFn files) { impl_->files = std::move(files); }
void Shell::set_setup_hook(SetupFn setup) { impl_->setup = std::move(setup); }
void Shell::set_painted_hook(PaintedFn painted) { impl_->painted = std::move(painted); }
void Shell::emit(std::string name, std::string payload_json) {
  impl_->push_event({std::move(name), std::move(payload_json)});
}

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
    no_gl.emplace("GDK_GL", "disable", StartVariable::UserValue::wins);
    no_shared_buffers.emplace("WEBKIT_DISABLE_DMABUF_RENDERER", "1", StartVariable::UserValue::wins);
  }
  impl_->build_context();
  impl_->build_view();
  impl_->build_window();
  {
    std::optional<StartVariable> fonts;
    if (page_fonts) fonts.emplace("FONTCONFIG_FILE", page_fonts->c_str(), StartVariable::UserValue::replaced);
    // The page's engine sized for the processors this program may run on, not the machine's.
    std::optional<StartVariable> processors;
    if (auto count = engine_processor_count(std::getenv(kEngineProcessorsVariable), allowed_processors(),
                                            sysconf(_SC_NPROCESSORS_ONLN))) {
      processors.emplace(kEngineProcessorsVariable, std::to_string(*count).c_str(), StartVariable::UserValue::wins);
    }
    std::string start = std::string(kAppOrigin) + impl_->config.window.page;
    webkit_web_view_load_uri(impl_->view, start.c_str());
  }
  if (!impl_->stage) {
    impl_->show_window();
    return;
  }
  gtk_widget_show_all(impl_->stage);
  impl_->show_timer = g_timeout_add(
      kShowAnywayMs,
      +[](gpointer self) -> gboolean {
        auto* impl = static_cast<Impl*>(self);
        impl->show_timer = 0;
        impl->show_window();
        return G_SOURCE_REMOVE;
      },
      impl_.get());
}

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

void Shell::quit() {
  if (impl_->loop_running) gtk_main_quit();
}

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
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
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

std::size_t Shell::answers_handed_over() const { return impl_->handed_over; }
std::size_t Shell::files_handed_over() const { return impl_->files_handed; }

std::string Shell::current_uri() const {
  const gchar* uri = impl_->view ? webkit_web_view_get_uri(impl_->view) : nullptr;
  return uri ? uri : "";
}

}  // namespace shell
