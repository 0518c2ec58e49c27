#pragma once
// Group keys: a section letter, "-" and a number zero-padded to six digits (M-000001).
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/sqlite.hpp"

namespace catalogue {

// S, P, M, R for the four section ids (exact bytes), X for any other id. Supply folder names use
// the same letter.
char section_letter(std::string_view section_id);

// The letter, "-" and the number padded to six digits; longer numbers are written in full.
std::string format_group_id(char letter, int64_t number);

// One more than the highest key of the section's letter (numbering runs per letter, gaps are not
// filled), or L-000001. Reads only: the key is taken once the caller inserts its row.
common::Result<std::string> next_group_id(common::sql::Connection& conn, std::string_view section_id);

}  // namespace catalogue
