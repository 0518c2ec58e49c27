#pragma once
// How workbook paths, sheet names and cell addresses stand inside messages and log lines: between
// double quotes, with backslash, quote, tab, CR, LF and NUL escaped by a backslash and any other
// control character, non-printable character or combining mark as \u{hex}; Cyrillic stays as is.
#include <string>
#include <string_view>

namespace picker {

std::string quoted(std::string_view text);

}  // namespace picker
