#include "common/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TrimUnicode, StripsEveryWhiteSpaceCharacterOnly) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"  abc  ", "abc"},
      {"\t\n\v\f\r abc \r\n", "abc"},
      {"\u00A0Бетон\u3000", "Бетон"},  // no-break space, ideographic space
      {"\u0085\u1680\u2000\u200A\u2028\u2029\u202F\u205F x", "x"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is no white space
      {"\u180Ex", "\u180Ex"},              // nor the Mongolian vowel separator
      {"a  b", "a  b"},                    // inside stays
      {" \u00A0 ", ""},
      {"", ""},
      {" \xff ", "\xff"},  // invalid bytes are kept, not trimmed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::trim_unicode(c.in), c.out) << c.in;
    EXPECT_EQ(common::is_blank_unicode(c.in), c.out.empty()) << c.in;
  }
}

TEST(CaseMapping, FullUnicodeMappings) {
  struct Case {
    std::string in;
    std::string lower;
    std::string upper;
  } cases[] = {
      {"ДЕКЛАРАЦИЯ Соответствия", "декларация соответствия", "ДЕКЛАРАЦИЯ СООТВЕТСТВИЯ"},
      {"Ёлка", "ёлка", "ЁЛКА"},
      {"DOC-000012", "doc-000012", "DOC-000012"},
      {"İ", "i\u0307", "İ"},     // one letter becomes two code points
      {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},  // final sigma
      {"straße", "straße", "STRASSE"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::to_lower_full(c.in), c.lower) << c.in;
    EXPECT_EQ(common::to_upper_full(c.in), c.upper) << c.in;
  }
}

TEST(Utf8, ValidityAndLossyConversion) {
  const std::string r = "\uFFFD";
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"plain", true, "plain"},
      {"Схемы", true, "Схемы"},
      {"\U0001F600", true, "\U0001F600"},
      {"", true, ""},
      // clang-format off
      {"a\xff" "b", false, "a" + r + "b"},
      // clang-format on
      {"a\xC3", false, "a" + r},           // truncated two-byte sequence
      {"\xF0\x9F\x98", false, r},          // truncated four-byte sequence: one replacement
      {"\xE0\x80\x80", false, r + r + r},  // overlong: each byte on its own
      {"\xED\xA0\x80", false, r + r + r},  // surrogate
      {"\xC0\xAF", false, r + r},
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // beyond U+10FFFF
      {"\x80x", false, r + "x"},
      // Longer texts, whose ASCII runs and two-byte letters take a shorter way.
      {"Паспорт качества №12 от 01.02.2026", true, "Паспорт качества №12 от 01.02.2026"},
      {"abcdefghij\xff", false, "abcdefghij" + r},
      {"abcdefgh\xC3", false, "abcdefgh" + r},
      {"абвгдеёжз\xD0", false, "абвгдеёжз" + r},
      {"abcdefgh\xD0\x41", false, "abcdefgh" + r + "A"},
      {"abcdefgh\xC1\x81", false, "abcdefgh" + r + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::is_valid_utf8(c.bytes), c.valid) << c.lossy;
    EXPECT_EQ(common::lossy_utf8(c.bytes), c.lossy) << c.lossy;
  }
}

}  // namespace
