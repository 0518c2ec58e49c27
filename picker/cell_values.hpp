#pragma once
// How the cell writer compares workbook paths and recognises a date text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace picker {

// Trimmed, every "/" a "\", trailing "\" removed, ASCII letters lower-cased (nothing else folded).
std::string normalize_workbook_path(std::string_view path);

// DD.MM.YYYY (blanks around allowed) as Excel's date serial, days since 1899-12-30; a day past
// the month's end runs on into the next month, as Excel's own serial rule does.
std::optional<double> parse_cell_date(std::string_view text);

// Whole days from 1970-01-01 to the date, proleptic Gregorian.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);

inline constexpr double kSerialOf1970 = 25569;
inline constexpr std::string_view kDateFormat = "ДД.ММ.ГГГГ";

}  // namespace picker
