#pragma once
// Case folding for the document search: the full Unicode lower-case mapping written into a reused
// buffer, fast for the Latin and Cyrillic text the catalogue is made of.
#include <optional>
#include <string>
#include <string_view>

namespace catalogue {

// The same answer as common::is_valid_utf8, faster on ASCII and Cyrillic.
bool is_utf8_text(std::string_view text);

// Writes the full lower-case mapping of `text` (same result as common::to_lower_full) into `out`.
void fold_case_into(std::string_view text, std::string& out);

// Whether the lower-cased `text` contains `needle` (already lower-cased); absent when `text` is not
// UTF-8. `scratch` is reused between calls.
std::optional<bool> folded_contains(std::string_view text, std::string_view needle, std::string& scratch);

}  // namespace catalogue
