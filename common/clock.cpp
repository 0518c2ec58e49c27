#include "common/clock.hpp"

#include <ctime>
#include <mutex>
#include <utility>

namespace common {

namespace {
std::mutex clock_mutex;
Clock& clock_slot() {
  static Clock c;
  return c;
}
}  // namespace

std::chrono::system_clock::time_point now() {
  std::lock_guard lock(clock_mutex);
  auto& c = clock_slot();
  return c ? c() : std::chrono::system_clock::now();
}

std::string format_utc(std::chrono::system_clock::time_point t) {
  // Whole seconds rounded down, so a time just before a second boundary never shows the next one.
  std::time_t secs = static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string utc_now_text() { return format_utc(now()); }

ScopedClock::ScopedClock(Clock clock) {
  std::lock_guard lock(clock_mutex);
  previous_ = std::exchange(clock_slot(), std::move(clock));
}

ScopedClock::~ScopedClock() {
  std::lock_guard lock(clock_mutex);
  clock_slot() = std::move(previous_);
}

}  // namespace common
