/*
 * Builds the texts shown for file failures from an errno number or an error_code, so both paths
 * give the same " (os error N)" form.
 */
#include "common/io_error.hpp"

#include <cstring>

namespace common {

std::string io_error_text(int errnum) {
  char buf[256];
  const char* msg = strerror_r(errnum, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(errnum) + ")";
}

std::string io_error_text(const std::error_code& ec) {
  // Codes of these two categories carry errno numbers, so they take the number form; any other
  // category gives its own message.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return io_error_text(ec.value());
  return ec.message();
}

}  // namespace common
