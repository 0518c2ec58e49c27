#pragma once
// The items already chosen in a target cell, read back from the cell's text: entries separated by
// ";", each with its id in square brackets, a material's chosen volume in "_(…)_" right after it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace picker {

struct SelectedItem {
  std::string id;
  double volume = 0;
};

// Position (in `text`) of the first ")_", if any.
std::optional<size_t> find_volume_end(std::string_view text);
// One piece without the volume mark: the trimmed id between the first "[" and the next "]".
std::optional<SelectedItem> parse_selected_id(std::string_view piece);
// One piece of a kind's cell text; only `materials` reads the volume mark.
std::optional<SelectedItem> parse_selected_entry(std::string_view kind, std::string_view piece);
// A whole value file's text (leading byte-order marks already dropped), piece by piece.
std::vector<SelectedItem> parse_selected_text(std::string_view kind, std::string_view text);
std::vector<SelectedItem> parse_selected_ids(std::string_view text);

}  // namespace picker
