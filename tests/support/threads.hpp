#pragma once
// The threads of this process, for tests that check a run joined every thread it started.
#include <cstddef>
#include <filesystem>

namespace testsupport {

inline std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace testsupport
