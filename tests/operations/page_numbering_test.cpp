/*
 * Checks plan_page_numbers against a table of cases: a page tied to a number keeps it, a free page
 * takes the number after the page before it, and a tied number that repeats or falls behind that
 * running count makes the whole plan nullopt.
 */
#include <gtest/gtest.h>

#include "core/operations/page_numbering.hpp"

namespace {

using operations::PagePlace;
using Numbers = std::optional<std::vector<int32_t>>;

// Pages in their order, each tied to a number (a page of a PDF of several pages) or free (0).
std::vector<PagePlace> places(std::initializer_list<int32_t> tied) {
  std::vector<PagePlace> out;
  for (int32_t n : tied)
    out.push_back({"p" + std::to_string(out.size() + 1), n ? std::optional<int32_t>(n) : std::nullopt});
  return out;
}

TEST(PageNumbering, TiedPagesKeepTheirNumbersAndTheOthersCloseUp) {
  struct Case {
    const char* name;
    std::vector<PagePlace> pages;
    Numbers numbers;
  };
  const std::vector<Case> cases = {
      {"images only", places({0, 0, 0}), std::vector<int32_t>{1, 2, 3}},
      {"no pages", places({}), std::vector<int32_t>{}},
      {"pages of a PDF after a gap it needs", places({2, 3}), std::vector<int32_t>{2, 3}},
      {"an image after them closes up to them", places({1, 3, 0, 0}), std::vector<int32_t>{1, 3, 4, 5}},
      {"images before a tied page", places({0, 0, 4}), std::vector<int32_t>{1, 2, 4}},
      {"a tied page the images before it leave no room for", places({0, 0, 2}), std::nullopt},
      {"tied numbers out of order", places({3, 2}), std::nullopt},
      {"one tied number twice", places({2, 2}), std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the failing case in the test output.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(operations::plan_page_numbers(c.pages), c.numbers);
  }
}

}  // namespace
