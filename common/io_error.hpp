#pragma once
#include <string>
#include <system_error>

namespace common {

// The system's message for the code followed by " (os error N)", as every file failure is shown.
std::string io_error_text(int errnum);
std::string io_error_text(const std::error_code& ec);

}  // namespace common
