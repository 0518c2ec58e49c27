#pragma once
// The desktop shell: one GTK window with a WebKit view that shows the embedded front end from
// app://localhost/, lets the page invoke named commands (JSON arguments in, one JSON value or one
// error text out), carries events to the page, and offers the shell's own facilities (dialogs,
// opening addresses, application and window information) within the window's permission set.
// No GTK or WebKit header is included here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/shell/answer_stream.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/permissions.hpp"

namespace shell {

// The answer of one command: the JSON text of its value, or its error text.
using ReplyFn = std::function<void(common::Result<std::string>)>;
// Runs a command on the GTK thread. It must answer through `reply` exactly once, now or later
// from any thread; a handler that throws or drops `reply` unanswered still gets its call answered.
using InvokeFn = std::function<void(std::string_view name, std::string_view args_json, ReplyFn reply)>;
// A file whose bytes the page takes as they are, instead of a command's text: the descriptor the
// page's process maps it from (read-only), its length and its media type.
struct FileAnswer {
  OwnedFd fd;
  std::uint64_t size = 0;
  std::string mime;
};
// For a call whose page takes a file's bytes: the file to hand over, or none to answer the call
// through the command after all (its own answer, its own errors). On the GTK thread.
using FileAnswerFn = std::function<std::optional<FileAnswer>(std::string_view name, std::string_view args_json)>;
// Called once as the event loop starts, after the window was created.
using SetupFn = std::function<void()>;
// What the page says it has painted (the arguments of its `plugin:__painted` call, as JSON text).
// On the GTK thread.
using PaintedFn = std::function<void(std::string_view args_json)>;

// How long a window shown when painted waits for its page at most.
inline constexpr int kShowAnywayMs = 10000;

struct WindowConfig {
  std::string label = "main";
  std::string title;
  int width = 1280;
  int height = 800;
  int min_width = 900;  // 0 with min_height 0: no minimum
  int min_height = 600;
  bool file_drop = true;
  std::string page = "/index.html";
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool centered = false;  // in the primary monitor's work area, when created
  // The page is loaded and drawn out of sight (the engine draws nothing for an unmapped window),
  // and the window is shown once the page says it has painted (`plugin:__painted`): never a blank
  // window on screen. A page that does not say so within kShowAnywayMs is shown all the same.
  bool shown_when_painted = false;
  // Size, position, maximized, decorated and fullscreen are kept per label in this file and
  // applied when the window is created; empty: nothing is remembered. The window is always
  // shown, whatever visibility was saved, so a program never starts with no window to see.
  std::string state_file;
};

// A file the page asked for, ready to serve.
struct ServedFile {
  std::string bytes;
  std::string mime_type;
};
// Answers a request path ("/", "/assets/x.js"); none gives a 404.
using AssetResolver = std::function<std::optional<ServedFile>(std::string_view path)>;

// The application's identity and window, built once before the event loop and read-only after.
struct Config {
  std::string name;  // the internal name; WebDriver sessions ask for it as their browserName
  std::string product_name;
  std::string version;
  std::string identifier;  // names the per-user data and cache folders (local storage lives there)
  WindowConfig window;
  AssetTable assets;
  // When set, serves the page's requests instead of looking them up in `assets`.
  AssetResolver resolve_asset;
  // The facilities' operations the window may call ("dialog|open", "window|close", ...).
  PermissionSet permissions = default_permissions();
  bool automation = false;  // driven by WebKitWebDriver
  // The folder the page's process loads its extension from (large answers cross through it);
  // unset: the program's own, written out for it; empty: none, large answers go in slices.
  std::optional<std::string> web_extensions;
  // Families the page's stylesheet names first for other systems (Windows', macOS' interface
  // fonts) and the installed family they are drawn in here. The page's processes take them as
  // that family where they are not installed: looked up and refused one by one, for each new
  // size and weight of text, they made the frame that first shows a kind of text tens of
  // milliseconds longer. The processes started with the page read them from a configuration file
  // in the view's cache folder (`write_page_fonts`); the page's extension adds them to any page
  // process's configuration in use.
  struct FontStandIn {
    std::vector<std::string> families;
    std::string family;
  };
  std::optional<FontStandIn> font_stand_in;
};

class Shell {
 public:
  // Initialises GTK; fails with a description when there is no display.
  static common::Result<std::unique_ptr<Shell>> create(Config config);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  void set_invoke_handler(InvokeFn invoke);
  void set_file_answer_handler(FileAnswerFn files);
  void set_setup_hook(SetupFn setup);
  void set_painted_hook(PaintedFn painted);

  // Sends an event to the page; callable from any thread. Events reach the page in the order
  // they were emitted; those emitted before the page is ready wait for it.
  void emit(std::string name, std::string payload_json);

  // Creates the window and loads the page (run() does this itself). For tests and tools.
  void open();
  // Runs the event loop until the window is closed; returns the exit status.
  int run();
  // Ends the event loop.
  void quit();

  // Evaluates an async JavaScript function body in the page and answers with the JSON text of
  // its result (or its exception's message). GTK thread only; the answer comes on the loop.
  void evaluate(std::string body, std::function<void(common::Result<std::string>)> done);
  // The page address as the view reports it.
  std::string current_uri() const;
  // How many large answers the page's extension took from shared memory (the rest went in slices).
  std::size_t answers_handed_over() const;
  // How many files the page's extension mapped for the page as bytes.
  std::size_t files_handed_over() const;

  struct Impl;

 private:
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A modal error box above every window, with only an "OK" button, that the GTK thread shows; it
// returns once the user closed the box. For a thread other than the GTK thread, while its loop runs.
void show_error_box(const std::string& caption, const std::string& text);

// Where the web view keeps its profile for `identifier` ($XDG_DATA_HOME or ~/.local/share,
// $XDG_CACHE_HOME or ~/.cache).
std::string data_directory(std::string_view identifier);
std::string cache_directory(std::string_view identifier);

}  // namespace shell
