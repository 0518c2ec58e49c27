/*
 * Tests the pure cell-value helpers: date text to a spreadsheet serial, civil dates to days from
 * the Unix epoch, workbook paths to the form they are compared in, and text to a quoted form with
 * invisible characters escaped.
 */
#include "picker/cell_values.hpp"

#include <gtest/gtest.h>

#include "picker/quoted_text.hpp"

namespace {

TEST(CellValues, DateTextsBecomeSerialsAndEverythingElseStaysText) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"15.01.2024", 45306},        {" 15.01.2024\u00a0", 45306}, {"01.01.1900", 2},
      {"01.03.1900", 61},           {"31.12.9999", 2958465},      {"31.02.2024", 45353},
      {"+5.01.2024", 45296},        {"01.01.1970", 25569},        {"00.01.2024", std::nullopt},
      {"32.01.2024", std::nullopt}, {"15.13.2024", std::nullopt}, {"15.01.1899", std::nullopt},
      {"5.01.2024", std::nullopt},  {"15/01/2024", std::nullopt}, {"15.01.20245", std::nullopt},
      {"1a.01.2024", std::nullopt}, {"+.01.2024", std::nullopt},  {"", std::nullopt},
      {"-1.01.2024", std::nullopt},
  };
  // The serial is days_from_civil plus 25569, so 19737 gives 45306. A day of 00 or over 31, a
  // month of 00 or over 12, a one-digit day, a year before 1900 or a fifth year digit is refused.
  // A day past the month's end runs on into the next month.
  for (const auto& [text, serial] : cases) EXPECT_EQ(picker::parse_cell_date(text), serial) << text;
  EXPECT_EQ(picker::days_from_civil(2024, 1, 15), 19737);
  EXPECT_EQ(picker::days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(picker::days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(picker::days_from_civil(2000, 2, 29), 11016);
}

// Blanks are trimmed, / becomes \, trailing separators go and only ASCII letters are lowercased;
// .. stays as text.
TEST(CellValues, WorkbookPathsCompareByTheirNormalForm) {
  const std::pair<const char*, const char*> cases[] = {
      {" C:/Work/Book.XLSM\\\\ ", "c:\\work\\book.xlsm"},
      {"\\\\Server\\Share\\Книга.xlsm", "\\\\server\\share\\Книга.xlsm"},
      {"C:\\Папка\\..\\Книга.xlsm", "c:\\Папка\\..\\Книга.xlsm"},
      {"///", ""},
  };
  for (const auto& [path, normal] : cases) EXPECT_EQ(picker::normalize_workbook_path(path), normal) << path;
}

// Only quotes, backslashes and invisible characters are escaped; blanks and apostrophes pass.
TEST(CellValues, QuotedFormEscapesWhatCannotBeSeen) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Книги\\Книга.xlsm", R"("C:\\Книги\\Книга.xlsm")"},
      {"a\"b\tc\rd\ne", R"("a\"b\tc\rd\ne")"},
      {std::string("x\0y", 3), R"("x\0y")"},
      {"\x07", R"("\u{7}")"},
      {"\u00a0 \u2003", R"("\u{a0} \u{2003}")"},
      {"е\u0301", R"("е\u{301}")"},
      {"\u200b", R"("\u{200b}")"},
      {"   ", R"("   ")"},
      {"Лист 1'", R"("Лист 1'")"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(picker::quoted(text), shown) << text;
}

}  // namespace
