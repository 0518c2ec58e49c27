// zt-picker-driver: the picker's own command table and state without a window. It reads its
// arguments exactly as zt_picker does, prints the launch mode's window settings as one JSON line,
// then answers one JSON call per input line, {"cmd":NAME,"args":{...}}, with one line per answer
// in call order, {"ok":true,"value":V} or {"ok":false,"error":TEXT}, and events as
// {"event":NAME,"payload":P}. At the end of its input it waits for the calls still running.
// In act mode it runs the act worker as the window does and exits with the worker's code; the
// error box, which needs a display, goes to standard error. `--list-commands`, given alone, prints
// each command with its argument keys and exits.
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "common/command/dispatcher.hpp"
#include "common/command/line_driver.hpp"
#include "picker/act_shell.hpp"
#include "picker/commands.hpp"
#include "picker/mode_window.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args == std::vector<std::string>{"--list-commands"}) {
    std::fputs(common::command::command_list_text(picker::command_table().list()).c_str(), stdout);
    return 0;
  }
  picker::PickerState state(picker::parse_command_line(args));

  std::string settings = picker::mode_window_json(picker::mode_window(state.mode)) + "\n";
  std::fwrite(settings.data(), 1, settings.size(), stdout);
  std::fflush(stdout);

  common::command::LineOutput out;
  common::command::Dispatcher<picker::PickerState> dispatcher(state, picker::command_table(), out.events());
  int exit_code = 0;
  std::thread act;
  if (state.mode == picker::kModeAct) {
    auto emit = out.events();
    picker::ActHost host =
        picker::desktop_act_host([emit](const std::string& name, const std::string& payload) { emit(name, payload); },
                                 [](const std::string& caption, const std::string& text) {
                                   std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
                                 },
                                 [&exit_code](int code) { exit_code = code; }, nullptr);
    act = std::thread(
        [&state, host = std::move(host)] { picker::act_worker(state.app, host, picker::word_template_filler()); });
  }
  common::command::serve_lines(std::cin, out,
                               [&](std::string_view name, std::string_view args_json, common::command::ReplyFn reply) {
                                 dispatcher.invoke(name, args_json, std::move(reply));
                               });
  dispatcher.wait_tasks();
  if (act.joinable()) act.join();
  return exit_code;
}
