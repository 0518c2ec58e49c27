#pragma once
// UTC timestamps in the database's own form "%Y-%m-%d %H:%M:%S", from a clock tests can set.
#include <chrono>
#include <functional>
#include <string>

namespace common {

using Clock = std::function<std::chrono::system_clock::time_point()>;

std::chrono::system_clock::time_point now();
std::string utc_now_text();
std::string format_utc(std::chrono::system_clock::time_point t);

// Replaces the clock while alive (tests).
class ScopedClock {
 public:
  explicit ScopedClock(Clock clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock previous_;
};

}  // namespace common
