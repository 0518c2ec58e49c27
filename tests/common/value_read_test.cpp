/*
 * Checks the JSON value readers and error-text builders against tables of cases, reducing each
 * reader's Result to one string so accepted values and refusal messages compare in the same
 * column. describe_value names a parsed value by its kind and rendering, and the readers' errors
 * reuse that description inside "invalid type" or "invalid value" texts followed by what was
 * expected. The cases cover integer range edges, integral floats, null for the optional readers
 * and bad elements inside lists.
 */
#include "common/value_read.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

namespace {

using common::Json;

// Every reader reduced to "the value it gives, as text, or its error".
template <class T>
std::string shown(const common::Result<T>& r) {
  // A failed Result shows as "ERR " plus its error text, so one expected string can state either
  // outcome.
  if (!r) return "ERR " + r.error();
  // Each element is bracketed, so `[]` shows as an empty string and `["a","b","a"]` as
  // "[a][b][a]", which keeps order and duplicates visible.
  if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    std::string out;
    for (const auto& s : *r) out += "[" + s + "]";
    return out;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return *r;
  } else if constexpr (std::is_same_v<T, bool>) {
    return *r ? "true" : "false";
  } else if constexpr (std::is_same_v<T, double>) {
    // std::to_string prints a double with six decimals, so 0.25 shows as "0.250000" and 1 as
    // "1.000000".
    return std::to_string(*r);
  } else {
    return std::to_string(*r);
  }
}
// Partial ordering picks this overload over the first for readers returning an optional; a present
// value is rewrapped as Result<T> and shown by the first overload.
template <class T>
std::string shown(const common::Result<std::optional<T>>& r) {
  if (!r) return "ERR " + r.error();
  // The read succeeded but found no value, which the optional readers give for JSON null.
  if (!*r) return "none";
  return shown(common::Result<T>(**r));
}

TEST(DescribeValue, NamesEveryKindOfValue) {
  struct Case {
    const char* json;
    const char* description;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-7", "integer `-7`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"2.0", "floating point `2.0`"},
      {"5e0", "floating point `5.0`"},
      {"2.5", "floating point `2.5`"},
      {"1e20", "floating point `1e+20`"},
      {"18446744073709551616", "floating point `1.8446744073709552e+19`"},
      {R"("a\"b\\c")", R"(string "a\"b\\c")"},
      {R"("строка")", R"(string "строка")"},
      {R"("a\nb\u0001")", R"(string "a\nb\u{1}")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(common::describe_value(Json::parse(c.json)), c.description) << c.json;
}

// Readers are held as std::function values returning text, so one table can mix cases for readers
// of different result types.
TEST(ReadValue, AcceptsAndRefusesByKind) {
  using Reader = std::function<std::string(const Json&)>;
  Reader text = [](const Json& v) { return shown(common::read_string(v)); };
  Reader opt_text = [](const Json& v) { return shown(common::read_optional_string(v)); };
  Reader boolean = [](const Json& v) { return shown(common::read_bool(v)); };
  Reader opt_bool = [](const Json& v) { return shown(common::read_optional_bool(v)); };
  // An integer out of range is an "invalid value" (2147483648 for i32), while any floating point,
  // even 9e1 shown as `90.0`, is an "invalid type".
  Reader i32 = [](const Json& v) { return shown(common::read_i32(v)); };
  Reader opt_i32 = [](const Json& v) { return shown(common::read_optional_i32(v)); };
  Reader i64 = [](const Json& v) { return shown(common::read_i64(v)); };
  // A negative integer is refused by the u64 reader as an invalid value, not as a wrong type.
  Reader u64 = [](const Json& v) { return shown(common::read_u64(v)); };
  Reader f64 = [](const Json& v) { return shown(common::read_f64(v)); };
  Reader opt_f64 = [](const Json& v) { return shown(common::read_optional_f64(v)); };
  // A list fails at its first non-string element with that element's own message, "expected a
  // string", rather than the list's.
  Reader list = [](const Json& v) { return shown(common::read_string_list(v)); };
  struct Case {
    // Points at one of the Reader locals above, which live until the loop finishes.
    Reader* read;
    const char* json;
    const char* result;
  } cases[] = {
      {&text, R"("")", ""},
      {&text, R"("Ёлка")", "Ёлка"},
      {&text, "null", "ERR invalid type: null, expected a string"},
      {&text, "5", "ERR invalid type: integer `5`, expected a string"},
      {&text, "{}", "ERR invalid type: map, expected a string"},
      {&opt_text, "null", "none"},
      {&opt_text, R"("x")", "x"},
      {&opt_text, "false", "ERR invalid type: boolean `false`, expected a string"},
      {&boolean, "true", "true"},
      {&boolean, "1", "ERR invalid type: integer `1`, expected a boolean"},
      {&boolean, R"("true")", R"(ERR invalid type: string "true", expected a boolean)"},
      {&boolean, "null", "ERR invalid type: null, expected a boolean"},
      {&opt_bool, "null", "none"},
      {&opt_bool, "0", "ERR invalid type: integer `0`, expected a boolean"},
      {&i32, "2147483647", "2147483647"},
      {&i32, "-2147483648", "-2147483648"},
      {&i32, "2147483648", "ERR invalid value: integer `2147483648`, expected i32"},
      {&i32, "-2147483649", "ERR invalid value: integer `-2147483649`, expected i32"},
      {&i32, "3000000000", "ERR invalid value: integer `3000000000`, expected i32"},
      {&i32, "2.0", "ERR invalid type: floating point `2.0`, expected i32"},
      {&i32, "9e1", "ERR invalid type: floating point `90.0`, expected i32"},
      {&i32, R"("5")", R"(ERR invalid type: string "5", expected i32)"},
      {&i32, "null", "ERR invalid type: null, expected i32"},
      {&opt_i32, "null", "none"},
      {&opt_i32, "-90", "-90"},
      {&opt_i32, "90.0", "ERR invalid type: floating point `90.0`, expected i32"},
      {&i64, "-1", "-1"},
      {&i64, "9223372036854775807", "9223372036854775807"},
      {&i64, "-9223372036854775808", "-9223372036854775808"},
      {&i64, "9223372036854775808", "ERR invalid value: integer `9223372036854775808`, expected i64"},
      {&i64, "18446744073709551615", "ERR invalid value: integer `18446744073709551615`, expected i64"},
      {&i64, "18446744073709551616", "ERR invalid type: floating point `1.8446744073709552e+19`, expected i64"},
      {&i64, "2.5", "ERR invalid type: floating point `2.5`, expected i64"},
      {&i64, "null", "ERR invalid type: null, expected i64"},
      {&u64, "18446744073709551615", "18446744073709551615"},
      {&u64, "-1", "ERR invalid value: integer `-1`, expected u64"},
      {&f64, "1", "1.000000"},
      {&f64, "-3", "-3.000000"},
      {&f64, "0.25", "0.250000"},
      {&f64, R"("0.9")", R"(ERR invalid type: string "0.9", expected f64)"},
      {&f64, "null", "ERR invalid type: null, expected f64"},
      {&opt_f64, "null", "none"},
      {&opt_f64, "12", "12.000000"},
      {&list, "[]", ""},
      {&list, R"(["a","b","a"])", "[a][b][a]"},
      {&list, "null", "ERR invalid type: null, expected a sequence"},
      {&list, R"("a")", R"(ERR invalid type: string "a", expected a sequence)"},
      {&list, R"(["a",2])", "ERR invalid type: integer `2`, expected a string"},
      {&list, R"(["a",null])", "ERR invalid type: null, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ((*c.read)(Json::parse(c.json)), c.result) << c.json;
}

// The optional second argument replaces "a string" as the expectation named in the error text.
TEST(ReadValue, StringKindCanNameItsOwnExpectation) {
  EXPECT_EQ(common::read_string(Json(1), "a borrowed string").error(),
            "invalid type: integer `1`, expected a borrowed string");
}

TEST(ErrorTexts, LengthMissingDuplicateAndVariant) {
  EXPECT_EQ(common::invalid_length(3, "struct Group with 16 elements"),
            "invalid length 3, expected struct Group with 16 elements");
  EXPECT_EQ(common::missing_field("id"), "missing field `id`");
  EXPECT_EQ(common::duplicate_field("id"), "duplicate field `id`");
  // Each allowed variant is put in backticks and joined with ", " after "expected one of".
  EXPECT_EQ(common::unknown_variant("x", {"a", "b"}), "unknown variant `x`, expected one of `a`, `b`");
}

}  // namespace
