// What the recognition benchmarks share: the mock service started beside the benchmark, a run in a
// child process so that its peak memory is its own, and a secret store holding the bench token.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <type_traits>

#include "common/secret_store.hpp"
#include "core/recognition/auth_token.hpp"

extern char** environ;

namespace mockbench {

using Clock = std::chrono::steady_clock;

// The service's token, held in memory.
class TokenSecrets final : public common::secrets::SecretStore {
 public:
  tl::expected<std::string, uint32_t> read(std::string_view) override {
    return recognition::token_to_blob("bench-token");
  }
  tl::expected<void, uint32_t> write(std::string_view, std::string_view) override { return {}; }
  tl::expected<void, uint32_t> remove(std::string_view) override { return {}; }
};

inline long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
  return 0;
}

// Starts quobel-mock-service beside this program; answers its port.
inline int start_mock(pid_t& pid, int& stdin_fd) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = 0;
  std::string program = std::string(self).substr(0, std::string(self).rfind('/')) + "/quobel-mock-service";
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {program.data(), const_cast<char*>("--no-body-log"), nullptr};
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  stdin_fd = in[1];
  char buf[32] = {};
  ssize_t got = read(out[0], buf, sizeof buf - 1);
  close(out[0]);
  if (got <= 0) std::exit(1);
  return std::atoi(buf);
}

struct Figures {
  double seconds = 0;
  double peak_extra_kb = 0;
};

// Runs `work` in a child process so that its peak memory is its own; the child writes its figures
// through a pipe. A `work` that answers seconds has timed itself (leaving out what only the
// benchmark needs); else its whole run is timed.
template <class F>
Figures in_child(F work) {
  return in_child([] { return 0; }, [&](int) { return work(); });
}

// The same, with `setup` run first in the child and its answer handed to `work`: what it holds
// (the input a real caller already has in memory) is neither timed nor counted as extra memory.
template <class S, class F>
Figures in_child(S setup, F work) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    auto input = setup();
    const long before = status_kb("VmRSS:");
    auto start = Clock::now();
    Figures f;
    if constexpr (std::is_same_v<decltype(work(input)), double>) {
      f.seconds = work(input);
    } else {
      work(input);
      f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    f.peak_extra_kb = static_cast<double>(status_kb("VmHWM:") - before);
    if (write(fds[1], &f, sizeof f) != sizeof f) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Figures f;
  if (read(fds[0], &f, sizeof f) != sizeof f) std::exit(1);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return f;
}

inline std::size_t ignore_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace mockbench
