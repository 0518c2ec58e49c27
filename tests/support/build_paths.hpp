#pragma once
// Where the sources and the build lie, for tests that read fixtures from the tree or start the
// programs the build made. Compiled once in its own small library, so the many test files do not
// carry the folders' absolute names and a clone in another folder reuses their cached objects.
#include <filesystem>

namespace testsupport {

std::filesystem::path source_dir();
std::filesystem::path binary_dir();

}  // namespace testsupport
