#pragma once
// A private X server for tests that open windows: started when no DISPLAY is set, stopped at exit.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

extern char** environ;

namespace testsupport {

class Xvfb {
 public:
  // True when a display is available afterwards.
  bool ensure_display() {
    if (const char* d = std::getenv("DISPLAY"); d && *d) return true;
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                          "1400x1000x24", "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      pid_ = 0;
      return false;
    }
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // No session bus goes with a private display; without this GIO autolaunches one tied to the
    // display, and it takes the test process down when the display goes away.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    return true;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = 0;
};

// Where a display is required (the full test run sets QUOBEL_REQUIRE_DISPLAY=1), a window that cannot
// open is a failure: a broken shell must not pass as skipped tests.
inline bool display_required() {
  const char* required = std::getenv("QUOBEL_REQUIRE_DISPLAY");
  return required && std::string_view(required) == "1";
}

}  // namespace testsupport

// Ends a window test that has no window: skipped by hand, failed where a display is required.
#define QUOBEL_NO_WINDOW(reason)                                                             \
  do {                                                                                       \
    if (::testsupport::display_required()) FAIL() << "the window cannot open: " << (reason); \
    GTEST_SKIP() << (reason);                                                                \
  } while (0)
