/*
 * Helpers for the cell writer: folding workbook paths for comparison, and parsing DD.MM.YYYY into
 * Excel serials through a civil-date day count.
 */
#include "picker/cell_values.hpp"

#include "common/text.hpp"

namespace picker {

std::string normalize_workbook_path(std::string_view path) {
  std::string out = common::trim_unicode(path);
  for (char& c : out) {
    if (c == '/') c = '\\';
    else if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

namespace {

// Digits, or one leading "+" then digits.
std::optional<unsigned> read_number(std::string_view part) {
  // The "+" is why "+1.05.2024" reads as day 1. At most four digits reach this function, so value
  // cannot overflow.
  if (!part.empty() && part[0] == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + unsigned(c - '0');
  }
  return value;
}

}  // namespace

std::optional<double> parse_cell_date(std::string_view text) {
  std::string t = common::trim_unicode(text);
  if (t.size() != 10 || t[2] != '.' || t[5] != '.') return std::nullopt;
  auto day = read_number(std::string_view(t).substr(0, 2));
  auto month = read_number(std::string_view(t).substr(3, 2));
  auto year = read_number(std::string_view(t).substr(6, 4));
  if (!day || !month || !year) return std::nullopt;
  if (*day < 1 || *day > 31 || *month < 1 || *month > 12 || *year < 1900 || *year > 9999) return std::nullopt;
  // Example: "01.01.1970" gives 0 days plus 25569.
  return double(days_from_civil(*year, *month, *day)) + kSerialOf1970;
}

int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months 10 and 11 of the previous year, so leap days fall at the
  // year's end. 1970-01-01 traces to 719469 - 719469 = 0.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + (153 * int64_t((m + 9) % 12) + 2) / 5 + int64_t(d) - 719469;
}

}  // namespace picker
