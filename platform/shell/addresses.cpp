#include "platform/shell/addresses.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/io_error.hpp"

extern char** environ;

namespace shell {

bool is_app_address(std::string_view uri) {
  return uri.starts_with("app://") || uri == "about:blank";
}

bool is_openable_address(std::string_view address) {
  static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(address.begin(), address.end(), pattern);
}

common::Status open_with_system(std::string_view address) {
  const char* custom = std::getenv("QUOBEL_OPENER");
  std::string program = custom && *custom ? custom : "xdg-open";
  std::string arg(address);
  std::vector<char*> argv{program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return common::fail(common::io_error_text(rc));
  // The opener is not waited for; a thread reaps it so it leaves no zombie behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace shell
