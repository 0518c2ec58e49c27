#include "common/crash_point.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace common {

namespace {

// The kill point asked for, read once; 0 when none.
long kill_at() {
  static const long at = [] {
    const char* text = std::getenv("QUOBEL_KILL_AT");
    if (!text || !*text) return 0L;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return end && *end == '\0' && n > 0 ? n : 0L;
  }();
  return at;
}

bool on_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

thread_local bool counted_here = false;

}  // namespace

CountedCrashPoints::CountedCrashPoints() : was_(counted_here) { counted_here = true; }
CountedCrashPoints::~CountedCrashPoints() { counted_here = was_; }

void crash_point() {
  const long at = kill_at();
  if (at == 0 || !(counted_here || on_main_thread())) return;
  static std::atomic<long> reached{0};
  if (reached.fetch_add(1) + 1 == at) ::kill(::getpid(), SIGKILL);
}

}  // namespace common
