// The command bridge against the command layer called directly (what the command driver runs):
// the mean round trip of a small command over 500 calls, and one 50 MB read_file_preview answer.
// Targets: the bridge adds under 1 ms per call; the command's large answer within 3x of base64 -w0
// of the same file, and through the window within 1.5x of the command. The window's page takes a
// large preview as the file's bytes, which its extension reads into the page's array (timed until
// the page holds them, until it has read a byte of every page of them, and until they are an
// object URL as a picture is shown); beside it the command's text through the
// extension, and in slices as a window without the extension gets it. The quobel-driver program's
// row shows the same answer with the program's start-up, beside base64 -w0's own.
// Runs under a private X server when no DISPLAY is set.
#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "app/commands.hpp"
#include "app/preview_file.hpp"
#include "platform/shell/shell.hpp"
#include "tests/support/xvfb.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 500;
constexpr std::size_t kBigFile = 50u * 1024 * 1024;

template <class Pred>
bool pump_until(Pred done, std::chrono::seconds limit = std::chrono::seconds(120)) {
  auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

common::Result<std::string> eval(shell::Shell& window, std::string body) {
  std::optional<common::Result<std::string>> slot;
  window.evaluate(std::move(body), [&](common::Result<std::string> r) { slot = std::move(r); });
  if (!pump_until([&] { return slot.has_value(); })) return common::fail("timed out");
  return *slot;
}

// Mean milliseconds per call of the command through app::Commands on this thread.
double direct_mean(app::Commands& commands, const char* name, const std::string& args, int calls) {
  auto t0 = Clock::now();
  for (int i = 0; i < calls; ++i) {
    bool done = false;
    commands.invoke(name, args, [&](common::Result<std::string> r) {
      if (!r) std::fprintf(stderr, "%s: %s\n", name, r.error().c_str());
      done = true;
    });
    // Asynchronous bodies answer from another thread.
    while (!done) std::this_thread::yield();
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / calls;
}

// base64 -w0 of the file into /dev/null, as a command line would run it.
bool run_base64(const fs::path& file) {
  std::string path = file.string();
  char name[] = "base64";
  char wrap[] = "-w0";
  char* argv[] = {name, wrap, path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool spawned = posix_spawnp(&pid, "base64", &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!spawned) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One read_file_preview through the quobel-driver program beside this one, its answer into
// /dev/null: the command as a driver's caller sees it, start-up included.
bool run_driver(const fs::path& project, const std::string& call) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  std::string program = (self.parent_path() / "quobel-driver").string();
  std::string root = project.string();
  fs::path input = project.parent_path() / "call.json";
  std::ofstream(input, std::ios::binary) << call << "\n";
  char flag[] = "--project";
  char* argv[] = {program.data(), flag, root.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!spawned) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main() {
  testsupport::Xvfb xvfb;
  if (!xvfb.ensure_display()) {
    std::fprintf(stderr, "no display and no Xvfb\n");
    return 1;
  }
  fs::path home = fs::temp_directory_path() / ("quobel-bridge-bench-" + std::to_string(getpid()));
  fs::create_directories(home / "project");
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);

  // The window with the page's extension, and one without it (answers in slices).
  std::unique_ptr<shell::Shell> windows[2];
  std::unique_ptr<app::Commands> command_layer;
  for (int i = 0; i < 2; ++i) {
    static constexpr std::string_view kPage = "<!doctype html><html><body>bench</body></html>";
    shell::Config config;
    config.product_name = "bench";
    config.version = "1.0.18";
    config.identifier = i == 0 ? "ru.veltrana.scan.bench" : "ru.veltrana.scan.bench-slices";
    config.assets = shell::AssetTable({{"/index.html", kPage}});
    if (i == 1) config.web_extensions = "";
    auto created = shell::Shell::create(std::move(config));
    if (!created) {
      std::fprintf(stderr, "%s\n", created.error().c_str());
      return 1;
    }
    windows[i] = std::move(*created);
  }
  auto& window = *windows[0];
  command_layer =
      std::make_unique<app::Commands>([&window](const std::string& n, const std::string& p) { window.emit(n, p); });
  app::Commands& commands = *command_layer;
  for (auto& w : windows) {
    w->set_invoke_handler(
        [&commands](std::string_view n, std::string_view a, shell::ReplyFn r) { commands.invoke(n, a, std::move(r)); });
    if (w == windows[0]) {
      w->set_file_answer_handler(
          [&commands](std::string_view n, std::string_view a) -> std::optional<shell::FileAnswer> {
            if (n != "read_file_preview") return std::nullopt;
            auto file = app::open_preview_file(commands.state(), a);
            if (!file) return std::nullopt;
            const std::uint64_t size = file->size();
            std::string mime = file->mime();
            return shell::FileAnswer{shell::OwnedFd(file->release()), size, std::move(mime)};
          });
    }
    w->open();
    if (!pump_until([&] { return eval(*w, "return !!window.__quobel").value_or("") == "true"; })) {
      std::fprintf(stderr, "the page did not load\n");
      return 1;
    }
  }

  // Round trip of a small command.
  double direct = direct_mean(commands, "get_app_dir", "{}", kCalls);
  // clang-format off
  auto bridged = eval(window, "const t0 = performance.now(); for (let i = 0; i < " + std::to_string(kCalls) +
                                  "; i++) await window.__quobel.invoke('get_app_dir', {});"
                                  " return (performance.now() - t0) / " + std::to_string(kCalls) + ";");
  // clang-format on
  if (!bridged) {
    std::fprintf(stderr, "bridge: %s\n", bridged.error().c_str());
    return 1;
  }
  double bridge = std::stod(*bridged);
  std::printf("%-34s bridge %8.3f ms  driver %8.3f ms  added %6.3f ms  ratio %7.2f  (target: added < 1 ms)\n",
              "get_app_dir round trip (mean/500)", bridge, direct, bridge - direct, bridge / std::max(direct, 1e-6));

  // One large answer: a 50 MB file as a data URL.
  fs::path big = home / "project" / "big.pdf";
  {
    std::string bytes(kBigFile, '\0');
    std::mt19937 rng(7);
    for (auto& c : bytes) c = char(rng());
    std::memcpy(bytes.data(), "%PDF-1.7\n", 9);
    std::ofstream(big, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  std::string root = (home / "project").string();
  bool opened = false;
  commands.invoke("init_project", "{\"rootPath\":" + json_string(root) + "}", [&](common::Result<std::string> r) {
    if (!r) std::fprintf(stderr, "init_project: %s\n", r.error().c_str());
    opened = bool(r);
  });
  if (opened) {
    std::string args = "{\"path\":" + json_string(big.string()) + "}";
    double direct_big = direct_mean(commands, "read_file_preview", args, 3);
    // The least any preview costs: base64 of the same file by the system's own tool.
    double base64_ms = 0;
    for (int i = 0; i < 3; ++i) {
      auto t0 = Clock::now();
      base64_ms += run_base64(big) ? std::chrono::duration<double, std::milli>(Clock::now() - t0).count() : 0;
    }
    base64_ms /= 3;
    std::printf("%-34s driver %8.1f ms  base64 -w0 %8.1f ms  ratio %7.2f  (target: within 3x)\n",
                "read_file_preview 50 MB (mean/3)", direct_big, base64_ms, direct_big / std::max(base64_ms, 1e-6));
    // The same through the driver program, against base64 -w0 started the same way.
    double program_ms = 0;
    const std::string call = "{\"cmd\":\"read_file_preview\",\"args\":" + args + "}";
    for (int i = 0; i < 3; ++i) {
      auto t0 = Clock::now();
      if (!run_driver(home / "project", call)) std::fprintf(stderr, "quobel-driver failed\n");
      program_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    program_ms /= 3;
    std::printf("%-34s quobel-driver %8.1f ms  base64 -w0 %8.1f ms  ratio %7.2f  (start-up included)\n",
                "read_file_preview 50 MB (mean/3)", program_ms, base64_ms, program_ms / std::max(base64_ms, 1e-6));
    // The window's own path: the page takes the file's bytes.
    struct FileRow {
      const char* what;
      const char* after;  // what the page does with the bytes before the time is taken
    };
    const FileRow file_rows[] = {
        {"as the file's bytes (held)", "n += a.bytes.length;"},
        {"as the file's bytes (every page read)",
         "let s = 0; for (let k = 0; k < a.bytes.length; k += 4096) s += a.bytes[k]; n += a.bytes.length + (s & 0);"},
        {"as the file's bytes, copied for pdf.js",
         "const c = a.bytes.slice(); let s = 0; for (let k = 0; k < c.length; k += 4096) s += c[k]; n += c.length + (s & 0);"},
        {"as the file's bytes into an object URL",
         "const u = URL.createObjectURL(new Blob([a.bytes], {type: a.mime})); URL.revokeObjectURL(u); n += a.bytes.length;"},
    };
    for (const FileRow& row : file_rows) {
      // clang-format off
      auto timed = eval(window, std::string("const t0 = performance.now(); let n = 0; for (let i = 0; i < 3; i++) {"
                                            " const a = await window.__quobel.invoke('read_file_preview', ") +
                                    args + ", {file: true}); if (typeof a === 'string') throw new Error('text, not bytes'); " +
                                    row.after + " } return [(performance.now() - t0) / 3, n / 3];");
      // clang-format on
      if (timed) {
        double ms = std::stod(timed->substr(1));
        std::printf("%-34s window %8.1f ms  driver %8.1f ms  ratio %7.2f  (target: within 1.5x) %s\n",
                    "read_file_preview 50 MB (mean/3)", ms, direct_big, ms / std::max(direct_big, 1e-6), row.what);
      } else {
        std::fprintf(stderr, "window: %s\n", timed.error().c_str());
      }
    }
    const char* rows[2] = {"text through the page's extension", "text in slices (no extension)"};
    for (int i = 0; i < 2; ++i) {
      // clang-format off
      auto bridged_big = eval(*windows[i], "const t0 = performance.now(); let n = 0; for (let i = 0; i < 3; i++)"
                                           " n += (await window.__quobel.invoke('read_file_preview', " + args + ")).length;"
                                           " return [(performance.now() - t0) / 3, n / 3];");
      // clang-format on
      if (bridged_big) {
        double bridge_big = std::stod(bridged_big->substr(1));
        std::printf("%-34s bridge %8.1f ms  driver %8.1f ms  ratio %7.2f  (target: within 1.5x) %s\n",
                    "read_file_preview 50 MB (mean/3)", bridge_big, direct_big, bridge_big / std::max(direct_big, 1e-6),
                    rows[i]);
      } else {
        std::fprintf(stderr, "bridge: %s\n", bridged_big.error().c_str());
      }
    }
  } else {
    std::printf("read_file_preview 50 MB: skipped (no project)\n");
  }
  commands.wait_idle();
  windows[0].reset();
  windows[1].reset();
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
