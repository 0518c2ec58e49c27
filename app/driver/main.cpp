// quobel-driver: the program's own command table and state without a window, driven by JSON
// lines (see common/command/line_driver.hpp). At end of input it waits for background work
// (exports, asynchronous commands) and exits 0. `--project DIR` opens DIR as the project first,
// answering nothing for it; when DIR cannot be opened, the error goes to standard error and the
// driver exits 1. `--list-commands` prints each command with its argument keys and exits.
// As the window's start-up hook does, it starts deriving the workplace code in the background,
// and waits for that too before it exits.
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "app/commands.hpp"
#include "app/workplace.hpp"
#include "common/command/line_driver.hpp"

int main(int argc, char** argv) {
  std::string project;
  bool has_project = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--project" && i + 1 < argc) {
      project = argv[++i];
      has_project = true;
    } else if (arg == "--list-commands" && argc == 2) {
      std::fputs(common::command::command_list_text(app::command_table().list()).c_str(), stdout);
      return 0;
    } else {
      std::cerr << "usage: quobel-driver [--project DIR] < calls.jsonl\n"
                   "       quobel-driver --list-commands\n";
      return 2;
    }
  }

  common::command::LineOutput out;
  app::Commands commands(out.events());
  app::on_app_setup();

  if (has_project) {
    std::string failure;
    bool answered = false;
    commands.invoke("init_project", nlohmann::json{{"rootPath", project}}.dump(), [&](common::Result<std::string> r) {
      answered = true;
      if (!r) failure = r.error();
    });
    if (!answered || !failure.empty()) {
      std::cerr << "quobel-driver: init_project " << project << ": " << failure << "\n";
      return 1;
    }
  }

  common::command::serve_lines(std::cin, out,
                               [&](std::string_view name, std::string_view args, common::command::ReplyFn reply) {
                                 commands.invoke(name, args, std::move(reply));
                               });
  commands.wait_idle();
  app::workplace_codes().wait_idle();
  return 0;
}
