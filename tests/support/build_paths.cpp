/*
 * Returns the source and build directories fixed at compile time.
 */
#include "tests/support/build_paths.hpp"

namespace testsupport {

std::filesystem::path source_dir() { return QUOBEL_SOURCE_DIR; }
std::filesystem::path binary_dir() { return QUOBEL_BINARY_DIR; }

}  // namespace testsupport
