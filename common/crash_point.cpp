/*
 * Reads the kill and hold settings from the environment and acts on them. crash_point counts the
 * points reached in one process-wide atomic, but only on the main thread or where a
 * CountedCrashPoints lives, and sends SIGKILL at the Nth. hold_point does a one-time handshake
 * over a FIFO.
 */
#include "common/crash_point.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace common {

namespace {

// The kill point asked for, read once; 0 when none.
long kill_at() {
  // Anything other than a whole positive decimal, such as "3x" or "0", means no kill point.
  static const long at = [] {
    const char* text = std::getenv("QUOBEL_KILL_AT");
    if (!text || !*text) return 0L;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return end && *end == '\0' && n > 0 ? n : 0L;
  }();
  return at;
}

// On Linux the main thread's thread id equals the process id.
bool on_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

thread_local bool counted_here = false;

}  // namespace

// The former flag is kept, so nested markers restore it on the way out.
CountedCrashPoints::CountedCrashPoints() : was_(counted_here) { counted_here = true; }
CountedCrashPoints::~CountedCrashPoints() { counted_here = was_; }

void crash_point() {
  const long at = kill_at();
  if (at == 0 || !(counted_here || on_main_thread())) return;
  static std::atomic<long> reached{0};
  // fetch_add returns the count before this point, so N=1 kills at the very first point.
  if (reached.fetch_add(1) + 1 == at) ::kill(::getpid(), SIGKILL);
}

void hold_point(const char* name) {
  static const char* const at = std::getenv("QUOBEL_HOLD_AT");
  static const char* const fifo = std::getenv("QUOBEL_HOLD_FIFO");
  if (!at || !fifo || std::strcmp(at, name) != 0) return;
  static std::atomic<bool> held{false};
  // Only the first arrival holds; later arrivals on any thread pass straight through.
  if (held.exchange(true)) return;
  auto open_fifo = [](int flags) {
    int fd;
    while ((fd = ::open(fifo, flags | O_CLOEXEC)) < 0 && errno == EINTR) {
    }
    return fd;
  };
  // Opening for writing blocks until the test opens the FIFO for reading; closing it then signals
  // that the program has arrived.
  if (const int fd = open_fifo(O_WRONLY); fd >= 0) ::close(fd);
  if (const int fd = open_fifo(O_RDONLY); fd >= 0) {
    // Until the test's end of writing: whatever it wrote is not looked at.
    char buffer[64];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      // Stops at end of file, once the test closes its writing end, or at any read error other
      // than an interruption.
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    ::close(fd);
  }
}

}  // namespace common
