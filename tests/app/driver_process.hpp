#pragma once
// Runs build/bin/quobel-driver as a process with the given standard input and collects its
// output lines, standard error and exit status.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/build_paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace drivertest {

struct DriverRun {
  int status = -1;
  std::vector<std::string> lines;
  std::string err;
  long max_rss_kb = 0;  // the driver's peak resident memory
};

inline std::filesystem::path driver_path() { return testsupport::binary_dir() / "bin" / "quobel-driver"; }

// `kill_after_seconds`: when set, the driver is killed if it has not ended by then, so a driver
// that hangs fails the test instead of stalling the run.
// `extra_env`: "NAME=value" entries the driver gets besides this process's environment.
inline DriverRun run_driver(const std::vector<std::string>& args, const std::string& input,
                            const char* kill_after_seconds = nullptr, const std::vector<std::string>& extra_env = {}) {
  testsupport::TempDir io;
  const auto in = io / "in.jsonl", out = io / "out.jsonl", err = io / "err.txt";
  testsupport::write_file(in, input);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argv_text;
  if (kill_after_seconds) argv_text = {"/usr/bin/timeout", "-s", "KILL", kill_after_seconds};
  argv_text.push_back(driver_path().string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  std::vector<std::string> env_text = extra_env;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start the driver");
  int wstatus = 0;
  rusage usage{};
  wait4(pid, &wstatus, 0, &usage);

  DriverRun run;
  run.max_rss_kb = usage.ru_maxrss;
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  std::istringstream lines(testsupport::read_file(out));
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  run.err = testsupport::read_file(err);
  return run;
}

}  // namespace drivertest
