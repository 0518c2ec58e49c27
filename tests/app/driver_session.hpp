#pragma once
// build/bin/quobel-driver as a running process that answers one call at a time, so a test can
// choose its next call from the answers so far (two programs working on one project at once).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/app/driver_process.hpp"

namespace drivertest {

class DriverSession {
 public:
  // Starts the driver on `project`; its standard error goes to `err_file`.
  DriverSession(const std::filesystem::path& project, const std::filesystem::path& err_file) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv_text = {driver_path().string(), "--project", project.string()};
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (rc != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start the driver");
    }
  }
  ~DriverSession() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (to_ >= 0) ::close(to_);
    ::close(from_);
  }
  DriverSession(const DriverSession&) = delete;
  DriverSession& operator=(const DriverSession&) = delete;

  // The answer to one call: {"ok":true,"value":V} or {"ok":false,"error":TEXT}; events are passed
  // over. Throws when the driver gives no answer within `patience_ms`, so a stuck program fails
  // the test instead of stalling it.
  nlohmann::json call(const std::string& cmd, const nlohmann::json& args, int patience_ms = 60000) {
    send(cmd, args);
    return answer(patience_ms);
  }

  // A call without waiting for its answer (an asynchronous command that runs meanwhile).
  void send(const std::string& cmd, const nlohmann::json& args) {
    const std::string line = nlohmann::json{{"cmd", cmd}, {"args", args}}.dump() + "\n";
    for (size_t at = 0; at < line.size();) {
      const ssize_t n = ::write(to_, line.data() + at, line.size() - at);
      if (n <= 0) throw std::runtime_error("the driver stopped reading");
      at += static_cast<size_t>(n);
    }
  }

  // The next answer, events passed over; throws as call() does.
  nlohmann::json answer(int patience_ms = 60000) {
    for (;;) {
      const std::string line = next_line(patience_ms);
      if (line.rfind("{\"event\"", 0) == 0) continue;
      return nlohmann::json::parse(line);
    }
  }

  // Ends the input and waits for the driver to finish its background work and exit: its status.
  int finish() {
    ::close(to_);
    to_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string next_line(int patience_ms) {
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd p{from_, POLLIN, 0};
      const int ready = ::poll(&p, 1, patience_ms);
      if (ready == 0) throw std::runtime_error("the driver gave no answer in time");
      if (ready < 0) throw std::runtime_error("poll failed");
      char chunk[65536];
      const ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the driver ended without an answer");
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

}  // namespace drivertest
