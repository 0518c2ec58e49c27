/*
 * Tests the JSON output helpers: the shortest round-trip text of format_json_float, JsonWriter's
 * chained building of objects and arrays in compact and indented layouts, and the escaping done by
 * append_json_string and needs_no_json_escape. Each test builds output only through the public
 * calls and compares the whole resulting string, so separators, commas, nulls and escapes are all
 * checked at once.
 */
#include "common/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

using common::format_json_float;
using common::JsonWriter;

// Whole numbers keep a trailing .0 so they read back as floats; exponent form starts between 1e15
// (fixed) and 1e16 at the top, and between 1e-5 (fixed) and 1.5e-6 at the bottom.
TEST(JsonFloat, ShortestRoundTripLayout) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      // clang-format off
      {1.0, "1.0"},       {0.87, "0.87"},        {12.0, "12.0"},      {12.5, "12.5"},
      {-3.0, "-3.0"},     {0.0, "0.0"},          {-0.0, "-0.0"},      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},    {1.5e-6, "1.5e-6"},    {1e-5, "0.00001"},   {1.25e-5, "0.0000125"},
      {0.1 + 0.2, "0.30000000000000004"},        {123456.789, "123456.789"},
      {2.5e20, "2.5e+20"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(format_json_float(c.value), c.text) << c.text;
}

TEST(JsonWriter, OrderNullsEscapesAndNonFinite) {
  JsonWriter w;
  std::optional<std::string> absent;
  std::optional<double> vol = 12.0;
  w.begin_object()
      .field("name", std::string("a\"b\\c\nd\x01\x7f Ё"))
      .field("absent", absent)
      .field("volume", vol)
      .field("nan", std::numeric_limits<double>::quiet_NaN())
      .field("inf", std::numeric_limits<double>::infinity())
      .field("n", int64_t{-42})
      .field("ok", true)
      .key("list")
      .begin_array()
      .end_array()
      .key("nested")
      .begin_array()
      .value(1)
      .begin_object()
      .end_object()
      .end_array()
      .end_object();
  EXPECT_EQ(w.str(),
            "{\"name\":\"a\\\"b\\\\c\\nd\\u0001\x7f Ё\",\"absent\":null,\"volume\":12.0,\"nan\":null,"
            "\"inf\":null,\"n\":-42,\"ok\":true,\"list\":[],\"nested\":[1,{}]}");
}

TEST(JsonWriter, ControlCharactersUseShortFormsWhereTheyExist) {
  std::string out;
  common::append_json_string(out, std::string("\b\t\n\f\r\x1f", 6));
  EXPECT_EQ(out, "\"\\b\\t\\n\\f\\r\\u001f\"");
}

TEST(JsonWriter, IndentedLayout) {
  // An argument of 2 turns on indentation: each nesting level adds two spaces, a space follows
  // each colon, and empty containers stay on one line as [] or {}.
  JsonWriter w(2);
  w.begin_object()
      .field("a", 1)
      .key("empty")
      .begin_array()
      .end_array()
      .key("obj")
      .begin_object()
      .key("list")
      .begin_array()
      .value("x")
      .begin_object()
      .end_object()
      .end_array()
      .end_object()
      .end_object();
  EXPECT_EQ(w.str(),
            "{\n  \"a\": 1,\n  \"empty\": [],\n  \"obj\": {\n    \"list\": [\n      \"x\",\n      {}\n    ]\n  }\n}");
}

TEST(JsonFloat, NonFiniteIsNullAndNegativesKeepTheLayout) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {-1.5e-6, "-1.5e-6"},
      {-0.00001, "-0.00001"},
      {-1e16, "-1e+16"},
      {9.999999999999998e15, "9999999999999998.0"},
      {1.2345e-7, "1.2345e-7"},
      {100.0, "100.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_json_float(c.value), c.text) << c.text;
}

// Integers print at their full width, with no rounding through double; raw writes its text as
// given, with only the separating comma added.
TEST(JsonWriter, IntegersAtTheirWidthAndRawValues) {
  JsonWriter w;
  w.begin_array()
      .value(std::numeric_limits<int32_t>::min())
      .value(std::numeric_limits<int64_t>::max())
      .value(std::numeric_limits<uint32_t>::max())
      .value(std::optional<int32_t>())
      .value(std::optional<int64_t>(5))
      .raw("{\"k\":[1,2]}")
      .value(false)
      .end_array();
  EXPECT_EQ(w.str(), "[-2147483648,9223372036854775807,4294967295,null,5,{\"k\":[1,2]},false]");
  // take hands back the built text, here from a temporary writer.
  EXPECT_EQ(JsonWriter().begin_object().end_object().take(), "{}");
}

// Long texts are scanned eight bytes at a time: a byte that needs escaping is found at every
// position, next to bytes that do not (0x20, 0x7F, 0xFF).
TEST(JsonString, EscapesAtEveryPositionOfALongText) {
  auto reference = [](std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
      if (c == '"') out += "\\\"";
      else if (c == '\\') out += "\\\\";
      else if (c == '\n') out += "\\n";
      else if (c < 0x20) out += fmt::format("\\u{:04x}", c);
      else out.push_back(static_cast<char>(c));
    }
    return out + "\"";
  };
  for (char special : {'"', '\\', '\n', '\x01', '\x1f'}) {
    for (std::size_t at = 0; at < 21; ++at) {
      // 21 bytes, so with eight-byte blocks the special byte lands in each of two full blocks and
      // in the five-byte rest, next to a space, 0x7f and 0xff.
      std::string text = std::string(7, ' ') + "\x7f\xff" + std::string(12, '!');
      text[at] = special;
      std::string out;
      common::append_json_string(out, text);
      EXPECT_EQ(out, reference(text)) << at;
    }
  }
}

// The check that lets a data URL of megabytes become a request body without a copy runs over whole
// blocks: a byte that needs escaping is seen at every position, in a block or in the rest, and
// bytes that need none (0x20, 0x7F, 0xFF, Cyrillic) never refuse the text.
TEST(JsonString, PlainTextIsToldApartAtEveryPosition) {
  std::string plain = "data:image/png;base64,";
  // clang-format off
  while (plain.size() < 150) plain += "iVBO Rw0K\x7f\xff" "Жё+/=";
  // clang-format on
  plain.resize(150);
  auto unchanged = [](std::string_view text) {
    std::string out;
    common::append_json_string(out, text);
    return out == "\"" + std::string(text) + "\"";
  };
  EXPECT_TRUE(common::needs_no_json_escape(""));
  EXPECT_TRUE(common::needs_no_json_escape(plain));
  EXPECT_TRUE(unchanged(plain));
  // The zero byte is included: std::string carries it where a C string would end, and it still has
  // to be escaped.
  for (char special : {'"', '\\', '\n', '\0', '\x1f'}) {
    for (std::size_t at = 0; at < plain.size(); ++at) {
      std::string text = plain;
      text[at] = special;
      EXPECT_FALSE(common::needs_no_json_escape(text)) << int(special) << " at " << at;
      EXPECT_FALSE(unchanged(text)) << int(special) << " at " << at;
    }
  }
}
