#include "platform/opener/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "common/io_error.hpp"

extern char** environ;

namespace platform::opener {

common::Status open_with_desktop(const std::string& path) {
  const char* custom = std::getenv("QUOBEL_OPENER");
  std::string program = custom && *custom ? custom : "xdg-open";
  std::string arg = path;
  std::vector<char*> argv{program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return common::fail(common::io_error_text(rc));
  // Nobody waits for the opener; a detached thread reaps it so it leaves no zombie behind.
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a reaper the finished opener stays a zombie until we exit; it was started all the same.
  }
  return {};
}

}  // namespace platform::opener
