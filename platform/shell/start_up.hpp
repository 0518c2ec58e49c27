#pragma once
// The start of a window program, the same for both: the configuration is built on a thread of
// its own with an 8 MiB stack, then the shell is created; a failure of either ends the process
// with the fatal status and its text on standard error.
#include <functional>
#include <memory>
#include <string>

#include "platform/shell/shell.hpp"

namespace shell {

inline constexpr int kFatalStatus = 101;

[[noreturn]] void exit_fatal(const std::string& text);

std::unique_ptr<Shell> start_window(const std::function<Config()>& build_config);

// Flushes the standard streams and ends the process at once: nothing is torn down on the way out.
[[noreturn]] void exit_now(int status);

}  // namespace shell
