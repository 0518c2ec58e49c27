/*
 * Checks the number helpers and the reading of selected-entry text. parse_decimal_comma accepts a
 * comma or a point as the decimal mark but rejects surrounding spaces and repeated marks.
 * remain_text and volume_json turn doubles into display text and into JSON number text.
 * parse_selected_entry reads an id in square brackets and, for materials, a volume between "_("
 * and ")_"; parse_selected_text and parse_selected_ids apply this to each ';'-separated piece.
 */
#include "picker/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "picker/selected_entries.hpp"

namespace {

// Exponents, signs and a missing integer or fraction part are accepted, and "1,5E-1" shows that
// the comma also works before an exponent.
TEST(Numbers, DecimalComma) {
  struct Case {
    std::string text;
    std::optional<double> value;
  } cases[] = {
      {"12,5", 12.5}, {"2.5", 2.5},     {"-3", -3.0}, {"+4", 4.0}, {".5", 0.5}, {"5.", 5.0},
      {"1e3", 1000},  {"1,5E-1", 0.15}, {"abc", {}},  {"", {}},    {" 1", {}},  {"1 ", {}},
      {"1,2,3", {}},  {"e5", {}},       {"1e", {}},   {".", {}},   {"--1", {}}, {"0x10", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(picker::parse_decimal_comma(c.text), c.value) << c.text;
  // Word forms of infinity and NaN parse in upper or lower case, and an out-of-range exponent
  // gives infinity instead of failing.
  EXPECT_TRUE(std::isinf(*picker::parse_decimal_comma("-Infinity")));
  EXPECT_TRUE(std::isinf(*picker::parse_decimal_comma("INF")));
  EXPECT_TRUE(std::isnan(*picker::parse_decimal_comma("nan")));
  EXPECT_TRUE(std::isinf(*picker::parse_decimal_comma("1e400")));
}

// remain_text does not round to fewer places, so 0.3 - 0.1 shows its binary error. It never uses
// exponent notation (1e21 and 1e-7 are written out in full), folds -0.0 to "0", and writes the
// non-finite values as "inf", "-inf" and "NaN".
TEST(Numbers, RemainText) {
  struct Case {
    double value;
    std::string text;
  } cases[] = {
      // clang-format off
      {2.5 - 1, "1.5"},  {10 - 3.3, "6.7"}, {0.3 - 0.1, "0.19999999999999998"}, {7, "7"}, {5 - 7, "-2"},
      {0.0, "0"},        {-0.0, "0"},       {1e21, "1000000000000000000000"},   {1e-7, "0.0000001"},
      {4.5, "4.5"},      {-0.25, "-0.25"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "NaN"},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(picker::remain_text(c.value), c.text) << c.value;
}

// volume_json adds ".0" to whole numbers and switches to exponent form from 1e16 up and below
// 1e-5, as with 1e-7 and 1.5e-6. Infinity and NaN become null, since JSON has no such numbers.
TEST(Numbers, VolumeJson) {
  struct Case {
    double value;
    std::string text;
  } cases[] = {
      // clang-format off
      {0, "0.0"}, {12, "12.0"}, {2.5, "2.5"}, {1e16, "1e16"}, {1e15, "1000000000000000.0"},
      {1e-7, "1e-7"}, {1e-5, "0.00001"}, {1.5e-6, "1.5e-6"}, {-3, "-3.0"},
      {std::numeric_limits<double>::infinity(), "null"}, {std::nan(""), "null"},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(picker::volume_json(c.value), c.text) << c.value;
}

// Spaces around the whole piece and inside the brackets are trimmed. The volume, however, must
// follow "]" directly as "_(", end with ")_" and have nothing to trim inside; otherwise the id is
// kept and the volume stays 0. A piece without a closed, non-empty bracket pair gives no item.
TEST(SelectedEntries, Pieces) {
  struct Case {
    std::string kind;
    std::string piece;
    std::optional<std::string> id;
    double volume;
  } cases[] = {
      {"materials", "[M-7]_(2,5)_Арматура", "M-7", 2.5},
      {"materials", "[M-7] _(2,5)_Арматура", "M-7", 0},  // a space after the bracket: no volume
      {"materials", "  [M-7]_(2,5)_x  ", "M-7", 2.5},
      {"materials", "[M-7]_(x)_y", "M-7", 0},
      {"materials", "[M-7]_(3", "M-7", 0},     // no ")_"
      {"materials", "[M-7]_( 3)_", "M-7", 0},  // nothing trimmed inside
      {"materials", "[ M-8 ]_(1e1)_", "M-8", 10},
      {"schemas", "[M-7]_(2,5)_x", "M-7", 0},  // only materials carry volumes
      {"materials", "[ ]_x", {}, 0},
      {"materials", "no bracket", {}, 0},
      {"materials", "[open", {}, 0},
      {"materials", "]x[", {}, 0},
      {"materials", "   ", {}, 0},
      {"rd", "pre [R-1] post", "R-1", 0},
  };
  for (const auto& c : cases) {
    auto item = picker::parse_selected_entry(c.kind, c.piece);
    EXPECT_EQ(item.has_value(), c.id.has_value()) << c.piece;
    // Ids and volumes are compared only when both sides expect an item.
    if (!item || !c.id) continue;
    EXPECT_EQ(item->id, *c.id) << c.piece;
    EXPECT_EQ(item->volume, c.volume) << c.piece;
  }
}

TEST(SelectedEntries, WholeText) {
  // The empty piece between ";;" and the bracketless "tail" are dropped, and " [A]_(2)_a" still
  // gets volume 2 once its leading space is trimmed.
  auto items = picker::parse_selected_text("materials", "[A]_(1)_a;;[B]_b; [A]_(2)_a;tail");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, "A");
  EXPECT_EQ(items[1].id, "B");
  EXPECT_EQ(items[2].id, "A");  // a repeated id gives two items
  EXPECT_EQ(items[2].volume, 2);
  // parse_selected_ids takes no kind, and "_(5)_" here yields volume 0.
  auto people = picker::parse_selected_ids("[P-1]_(5)_Иванов;[P-2]");
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[0].volume, 0);
}

}  // namespace
