#include "picker/tab_rows.hpp"

#include <fmt/format.h>

#include <optional>

namespace picker {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

class RowReader {
 public:
  explicit RowReader(std::string_view text) : text_(text) {}

  // The next row, or none at the end of the text.
  std::optional<std::vector<std::string>> next(size_t& start_byte, size_t& start_line) {
    start_byte = pos_;
    start_line = line_;
    // Empty lines (and the LF of a CR LF, which the row before left) make no row.
    while (pos_ < text_.size() && (text_[pos_] == '\r' || text_[pos_] == '\n')) take();
    if (pos_ >= text_.size()) return std::nullopt;

    std::vector<std::string> fields(1);
    for (;;) {
      std::string& field = fields.back();
      if (pos_ < text_.size() && text_[pos_] == '"') {
        take();
        for (;;) {
          if (pos_ >= text_.size()) break;
          char c = take();
          if (c != '"') {
            field.push_back(c);
          } else if (pos_ < text_.size() && text_[pos_] == '"') {
            take();
            field.push_back('"');
          } else {
            break;
          }
        }
      }
      // Unquoted text, or what follows a closing quote, up to the next TAB or row end.
      while (pos_ < text_.size() && text_[pos_] != '\t' && text_[pos_] != '\r' && text_[pos_] != '\n') {
        field.push_back(take());
      }
      if (pos_ >= text_.size()) break;
      char end = take();
      if (end == '\t') {
        fields.emplace_back();
        continue;
      }
      break;  // one CR or one LF ends the row
    }
    return fields;
  }

 private:
  char take() {
    char c = text_[pos_++];
    if (c == '\n') ++line_;
    return c;
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;
};

}  // namespace

std::vector<TabRow> split_tab_rows(std::string_view text) {
  std::vector<TabRow> rows;
  RowReader reader(text);
  std::optional<size_t> expected;
  size_t byte = 0, line = 0;
  while (auto fields = reader.next(byte, line)) {
    TabRow row{std::move(*fields), {}};
    if (!expected) {
      expected = row.fields.size();
    } else if (row.fields.size() != *expected) {
      row.error = fmt::format(
          "CSV error: record {} (line: {}, byte: {}): found record with {} fields, but the previous record has {} "
          "fields",
          rows.size(), line, byte, row.fields.size(), *expected);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string_view drop_bom(std::string_view text) {
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  return text;
}

std::string_view drop_all_boms(std::string_view text) {
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  return text;
}

}  // namespace picker
