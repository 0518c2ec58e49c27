/*
 * Reads back the entries of a target cell. each_piece cuts the text at every ";" and keeps only
 * what the piece parser accepts. Both parsers start from bracketed_id, which finds and trims the
 * id, and only the materials kind goes on to read a volume from the text after the bracket.
 */
#include "picker/selected_entries.hpp"

#include "common/text.hpp"
#include "picker/numbers.hpp"

namespace picker {

namespace {

struct Bracketed {
  SelectedItem item;
  std::string after;  // the trimmed piece's text after the closing bracket
};

// Trims the piece, then takes the first "[" and the next "]" and trims the id between them. A
// piece without both brackets, or with a blank id, gives none. Example: " Steel [ M-1 ]_(2,5)_"
// gives id "M-1" and after "_(2,5)_".
std::optional<Bracketed> bracketed_id(std::string_view piece) {
  std::string trimmed = common::trim_unicode(piece);
  if (trimmed.empty()) return std::nullopt;
  auto open = trimmed.find('[');
  if (open == std::string::npos) return std::nullopt;
  auto close = trimmed.find(']', open + 1);
  if (close == std::string::npos) return std::nullopt;
  std::string id = common::trim_unicode(std::string_view(trimmed).substr(open + 1, close - open - 1));
  if (id.empty()) return std::nullopt;
  return Bracketed{SelectedItem{std::move(id), 0}, trimmed.substr(close + 1)};
}

template <class Parse>
std::vector<SelectedItem> each_piece(std::string_view text, Parse parse) {
  std::vector<SelectedItem> out;
  // Unparsable pieces are dropped, so an empty text, a trailing ";" or ";;" add nothing.
  for (;;) {
    auto cut = text.find(';');
    if (auto item = parse(text.substr(0, cut))) out.push_back(std::move(*item));
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return out;
}

}  // namespace

std::optional<size_t> find_volume_end(std::string_view text) {
  auto at = text.find(")_");
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

std::optional<SelectedItem> parse_selected_id(std::string_view piece) {
  auto found = bracketed_id(piece);
  if (!found) return std::nullopt;
  return std::move(found->item);
}

std::optional<SelectedItem> parse_selected_entry(std::string_view kind, std::string_view piece) {
  auto found = bracketed_id(piece);
  if (!found) return std::nullopt;
  // From "_(2,5)_" the rest is "2,5)_", and the text before the first ")_" goes to
  // parse_decimal_comma. Without ")_" or a parsed number, the volume stays 0.
  if (kind == "materials" && found->after.starts_with("_(")) {
    std::string_view rest = std::string_view(found->after).substr(2);
    if (auto end = find_volume_end(rest)) {
      if (auto volume = parse_decimal_comma(rest.substr(0, *end))) found->item.volume = *volume;
    }
  }
  return std::move(found->item);
}

std::vector<SelectedItem> parse_selected_text(std::string_view kind, std::string_view text) {
  return each_piece(text, [kind](std::string_view piece) { return parse_selected_entry(kind, piece); });
}

std::vector<SelectedItem> parse_selected_ids(std::string_view text) {
  return each_piece(text, [](std::string_view piece) { return parse_selected_id(piece); });
}

}  // namespace picker
