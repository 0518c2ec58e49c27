#pragma once
// A bound on how deeply a JSON text nests, checked before the text is parsed: the parsed value is
// copied, compared and written out by code that recurses once per level, so a sender choosing the
// depth could overflow the stack.
#include <cstddef>
#include <string>
#include <string_view>

namespace common {

inline constexpr std::size_t kMaxJsonDepth = 512;

// True when arrays and objects in `text` nest deeper than `limit` (brackets inside strings do
// not count). Malformed text is left to the parser.
bool json_too_deep(std::string_view text, std::size_t limit = kMaxJsonDepth);

// "JSON nested deeper than 512 levels"
std::string json_too_deep_text();

}  // namespace common
