// zt_picker: the picker's window. Start-up reads the command line once, keeps the act's texts,
// the Excel target, the mode and the collector's settings for the commands, builds the
// application's identity and its one window on a thread with an 8 MiB stack, and runs the event
// loop, which ends the process when the window is closed. A second launch is a process of its own.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/command/dispatcher.hpp"
#include "picker/act_shell.hpp"
#include "picker/assets/asset_serving.hpp"
#include "picker/commands.hpp"
#include "picker/grant_list.hpp"
#include "picker/mode_window.hpp"
#include "platform/shell/embedded_assets.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/start_up.hpp"
#include "platform/shell/window_state.hpp"

// The picker's built front end, each file one brotli stream.
extern "C" const shell::EmbeddedFile picker_front_assets[];
extern "C" const std::uint64_t picker_front_asset_count;

namespace {

constexpr const char* kIdentifier = "ru.veltrana.picker";

shell::WindowConfig window_config(const picker::ModeWindow& mode) {
  shell::WindowConfig w;
  w.label = mode.label;
  w.title = mode.title;
  w.width = mode.inner.width;
  w.height = mode.inner.height;
  w.min_width = mode.min_inner ? mode.min_inner->width : 0;
  w.min_height = mode.min_inner ? mode.min_inner->height : 0;
  w.page = "/" + mode.page;
  w.resizable = mode.resizable;
  w.decorations = mode.decorations;
  w.always_on_top = mode.always_on_top;
  w.centered = mode.centered;
  w.shown_when_painted = mode.shown_when_painted;
  w.file_drop = true;  // the collector takes a folder dropped on its window
  if (mode.remembers_state) w.state_file = shell::window_state_file(kIdentifier);
  return w;
}

// The application's identity, its window, its front end and the operations the window may call.
shell::Config build_picker_app_context(const std::string& mode, bool automation) {
  shell::Config config;
  config.name = "zt_picker";
  config.product_name = "ZT Picker";
  config.version = "0.1.0";
  config.identifier = kIdentifier;
  config.window = window_config(picker::mode_window(mode));
  config.assets = shell::embedded_assets(picker_front_assets, picker_front_asset_count);
  config.resolve_asset = [assets = config.assets](std::string_view path) { return picker::serve_asset(assets, path); };
  config.permissions = picker::window_grants();
  config.automation = automation;
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Under WebKitWebDriver the program is started with --automation first; the option scan
  // passes over it like any argument it does not know.
  bool automation = !args.empty() && args.front() == "--automation";
  // The state lives until the process ends; nothing is torn down on the way out.
  auto* state = new picker::PickerState(picker::parse_command_line(args));

  std::unique_ptr<shell::Shell> window =
      shell::start_window([state, automation] { return build_picker_app_context(state->mode, automation); });
  shell::Shell* emitter = window.get();

  auto* dispatcher = new common::command::Dispatcher<picker::PickerState>(
      *state, picker::command_table(),
      [emitter](const std::string& name, const std::string& payload) { emitter->emit(name, payload); });
  // The act window says what it has painted; the worker counts the end state's time from there.
  auto shown = std::make_shared<picker::ShownActs>();
  if (state->mode == picker::kModeAct)
    window->set_painted_hook([shown](std::string_view args_json) { shown->painted(args_json); });
  // In act mode the window only follows the act worker, which ends the process itself; it is
  // never waited for. Nothing is torn down on the way out.
  window->set_setup_hook([state, emitter, shown] {
    if (state->mode != picker::kModeAct) return;
    picker::ActHost host = picker::desktop_act_host(
        [emitter](const std::string& name, const std::string& payload) { emitter->emit(name, payload); },
        &shell::show_error_box, [](int code) { shell::exit_now(code); }, shown);
    std::thread([state, host = std::move(host)] {
      picker::act_worker(state->app, host, picker::word_template_filler());
    }).detach();
  });
  window->set_invoke_handler([dispatcher](std::string_view name, std::string_view args_json, shell::ReplyFn reply) {
    dispatcher->invoke(name, args_json, std::move(reply));
  });

  shell::exit_now(window->run());
}
