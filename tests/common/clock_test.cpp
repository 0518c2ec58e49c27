/*
 * Checks how times are written as UTC text, and that the clock read by utc_now_text can be
 * replaced for a scope.
 */
#include "common/clock.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace std::chrono;

// Fractions of a second are dropped, and half a second before the epoch gives 23:59:59, rounding
// down to the earlier second rather than toward zero.
TEST(Clock, UtcTextForm) {
  struct Case {
    system_clock::time_point t;
    const char* text;
  } cases[] = {
      {system_clock::time_point{}, "1970-01-01 00:00:00"},
      {system_clock::time_point{seconds{1714555800}}, "2024-05-01 09:30:00"},
      {system_clock::time_point{seconds{1714555800} + milliseconds{999}}, "2024-05-01 09:30:00"},
      {system_clock::time_point{milliseconds{-500}}, "1969-12-31 23:59:59"},
      {system_clock::time_point{seconds{4102444799}}, "2099-12-31 23:59:59"},
  };
  for (const auto& c : cases) EXPECT_EQ(common::format_utc(c.t), c.text);
}

// Overrides nest: each ScopedClock puts back the clock that was current when it was made. After
// the last one ends, the real clock is used again, checked here only by the shape of its text.
TEST(Clock, ScopedClockReplacesAndRestores) {
  {
    common::ScopedClock outer([] { return system_clock::time_point{seconds{1714555800}}; });
    EXPECT_EQ(common::utc_now_text(), "2024-05-01 09:30:00");
    {
      common::ScopedClock inner([] { return system_clock::time_point{}; });
      EXPECT_EQ(common::utc_now_text(), "1970-01-01 00:00:00");
    }
    EXPECT_EQ(common::utc_now_text(), "2024-05-01 09:30:00");
  }
  EXPECT_TRUE(std::regex_match(common::utc_now_text(), std::regex(R"(20\d\d-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

}  // namespace
