/*
 * Runs the built zt-picker-driver once with the given arguments, feeds its standard input from a
 * file, and collects its exit status, its output split into lines and its standard error. Input
 * and output go through files in a ScratchFolder rather than pipes, and the call waits for the
 * driver to exit before reading them, so the files hold everything the driver wrote. DriverRun
 * carries those three results back to the tests.
 */
#pragma once
// Runs build/bin/zt-picker-driver as a process with the given arguments and standard input; its
// environment is the test's own (set TMPDIR, QUOBEL_OPENER before calling).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "picker_fixture.hpp"
#include "tests/support/build_paths.hpp"

namespace picker_test {

struct DriverRun {
  // Set to -1 when the process did not exit normally, for example when a signal ended it.
  int status = -1;
  std::vector<std::string> lines;  // the window settings first, then one line per answer or event
  std::string err;
};

inline DriverRun run_driver(const std::vector<std::string>& args, const std::string& input) {
  ScratchFolder io;
  const auto in = io.path() / "in.jsonl", out = io.path() / "out.jsonl", err = io.path() / "err.txt";
  ScratchFolder::write_file(in, input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argv_text{(testsupport::binary_dir() / "bin" / "zt-picker-driver").string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Passing environ gives the driver the test's current environment, so setenv calls made before
  // run_driver reach it.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start zt-picker-driver");
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  DriverRun run;
  // WEXITSTATUS is read only after WIFEXITED confirms a normal exit.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  auto slurp = [](const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  std::istringstream lines(slurp(out));
  // getline drops each newline; a final newline at the end of the output adds no empty line.
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  run.err = slurp(err);
  return run;
}

}  // namespace picker_test
