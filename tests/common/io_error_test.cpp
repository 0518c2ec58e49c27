/*
 * Checks that io_error_text renders an OS error number, or an error_code from the generic or
 * system category, as the system message followed by "(os error N)".
 */
#include "common/io_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace {

TEST(IoError, MessageThenOsErrorNumber) {
  EXPECT_EQ(common::io_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(common::io_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(common::io_error_text(std::make_error_code(std::errc::no_space_on_device)),
            "No space left on device (os error 28)");
  EXPECT_EQ(common::io_error_text(std::error_code(EIO, std::system_category())), "Input/output error (os error 5)");
  // A real failed filesystem call fills the code, so the text is also checked on a code the
  // library itself produced.
  std::error_code ec;
  (void)std::filesystem::file_size("/definitely/not/here", ec);
  EXPECT_EQ(common::io_error_text(ec), "No such file or directory (os error 2)");
}

}  // namespace
