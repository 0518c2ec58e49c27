#include "picker/tab_rows.hpp"

#include <gtest/gtest.h>

namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows fields_of(std::string_view text) {
  Rows out;
  for (auto& row : picker::split_tab_rows(text)) out.push_back(row.fields);
  return out;
}

TEST(TabRows, Splitting) {
  struct Case {
    std::string text;
    Rows rows;
  } cases[] = {
      {"", {}},
      {"a\tb\nc\td\n", {{"a", "b"}, {"c", "d"}}},
      {"a\tb\r\nc\td\r\n", {{"a", "b"}, {"c", "d"}}},
      {"a\tb\rc\td", {{"a", "b"}, {"c", "d"}}},        // CR alone ends a row; no final line end
      {"a\n\n\r\n\nb\n", {{"a"}, {"b"}}},              // empty lines make no row
      {"  \n", {{"  "}}},                              // spaces are a field, untrimmed
      {"a\t\n", {{"a", ""}}},                          // a trailing TAB gives an empty field
      {"\"x\ty\nz\"\tw\n", {{"x\ty\nz", "w"}}},        // quoted TAB and LF belong to the field
      {"\"a\"\"b\"\n", {{"a\"b"}}},                    // a doubled quote is one quote
      {"\"Бетон\" М300\tq\n", {{"Бетон М300", "q"}}},  // text after the closing quote is kept
      {"a\"b\"\n", {{"a\"b\""}}},                      // a quote inside a field is plain
      {"\"open\tto end", {{"open\tto end"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(fields_of(c.text), c.rows) << c.text;
}

TEST(TabRows, FieldCountErrors) {
  struct Case {
    std::string text;
    size_t row;
    std::string error;
  } cases[] = {
      {"a\tb\tc\n1\t2\t3\t4\n", 1,
       "CSV error: record 1 (line: 2, byte: 6): found record with 4 fields, but the previous record has 3 fields"},
      // After CR LF the reader stands on the LF when it begins the next row.
      {"a\tb\tc\r\n1\t2\t3\t4\r\n", 1,
       "CSV error: record 1 (line: 1, byte: 6): found record with 4 fields, but the previous record has 3 fields"},
      // Empty lines before a row: it began where the previous one ended.
      {"a\tb\n1\t2\n\n\nx\n", 2,
       "CSV error: record 2 (line: 3, byte: 8): found record with 1 fields, but the previous record has 2 fields"},
      // A quoted line break counts as a line.
      {"\"a\nb\"\tc\nx\n", 1,
       "CSV error: record 1 (line: 3, byte: 8): found record with 1 fields, but the previous record has 2 fields"},
      // The count compares with the first row, also after a bad row.
      {"a\tb\nx\ny\tz\nq\n", 3,
       "CSV error: record 3 (line: 4, byte: 10): found record with 1 fields, but the previous record has 2 fields"},
  };
  for (const auto& c : cases) {
    auto rows = picker::split_tab_rows(c.text);
    ASSERT_GT(rows.size(), c.row) << c.text;
    EXPECT_EQ(rows[c.row].error, c.error) << c.text;
    EXPECT_TRUE(rows[0].error.empty());
  }
}

TEST(TabRows, ByteOrderMarks) {
  EXPECT_EQ(picker::drop_bom("\xEF\xBB\xBF\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");
  EXPECT_EQ(picker::drop_all_boms("\xEF\xBB\xBF\xEF\xBB\xBFx"), "x");
  EXPECT_EQ(picker::drop_bom("x"), "x");
}

}  // namespace
