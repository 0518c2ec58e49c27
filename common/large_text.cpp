#include "common/large_text.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace common {

namespace {

// Below this the faults saved are too few to be worth a system call.
constexpr std::size_t kLargeText = std::size_t{4} << 20;

}  // namespace

void reserve_large_text(std::string& text, std::size_t bytes) {
  text.reserve(bytes);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes < kLargeText) return;
  // Only whole large pages inside the unwritten part; the advice is a hint, and its failure (no
  // such pages on this system) leaves the memory as it was.
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto from = reinterpret_cast<std::uintptr_t>(text.data() + text.size());
  const auto to = reinterpret_cast<std::uintptr_t>(text.data() + text.capacity());
  const std::uintptr_t first = (from + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = to & ~(kLargePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace common
