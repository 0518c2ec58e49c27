#pragma once
// The clock of the store tests: every stored timestamp reads the time the test sets and moves by
// hand, from a fixed start, so timestamps can be compared exactly.
#include <atomic>
#include <chrono>
#include <string>

#include "common/clock.hpp"

namespace testsupport {

// 2026-03-01 10:00:00 UTC.
inline constexpr std::chrono::sys_seconds kFixedTime{std::chrono::seconds{1772359200}};
inline constexpr const char* kFixedTimeText = "2026-03-01 10:00:00";

// Replaces the program's clock while alive.
class TestClock {
 public:
  using time_point = std::chrono::system_clock::time_point;

  time_point now() const { return time_.load(); }
  // The time as the database stores it.
  std::string text() const { return common::format_utc(now()); }
  void set(time_point t) { time_.store(t); }
  void advance(std::chrono::seconds by) { time_.store(time_.load() + by); }

 private:
  // Atomic: the code under test may read the time on threads of its own.
  std::atomic<time_point> time_{kFixedTime};
  common::ScopedClock scope_{[this] { return time_.load(); }};
};

}  // namespace testsupport
