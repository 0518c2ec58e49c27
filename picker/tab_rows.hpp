#pragma once
// The workbook's tab-separated launch files: rows end at CR, LF or CR LF, empty lines make no
// row, one TAB between fields, a field that begins with a double quote runs to its closing quote
// (TAB and line ends inside belong to it, "" stands for one quote, what follows the closing quote
// is appended), and every row must have as many fields as the first. Nothing is trimmed.
#include <string>
#include <string_view>
#include <vector>

namespace picker {

struct TabRow {
  std::vector<std::string> fields;
  // Empty, or the row's field-count error: "CSV error: record N (line: L, byte: B): found record
  // with F fields, but the previous record has E fields" (N counts every row, a header too; L and
  // B are where reading stood as the row began, B counted from the text's first byte).
  std::string error;
};

// Every row of `text` (the byte-order mark already dropped), in file order.
std::vector<TabRow> split_tab_rows(std::string_view text);

// Drops one leading byte-order mark.
std::string_view drop_bom(std::string_view text);
// Drops every leading byte-order mark.
std::string_view drop_all_boms(std::string_view text);

}  // namespace picker
