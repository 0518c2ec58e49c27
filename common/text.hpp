#pragma once
// UTF-8 text helpers. Never tolower/isspace on UTF-8: case mapping and white space follow Unicode.
#include <string>
#include <string_view>
#include <vector>

namespace common {

bool is_valid_utf8(std::string_view bytes);
// Invalid sequences become U+FFFD, one per maximal invalid subpart (file names on Linux are bytes).
std::string lossy_utf8(std::string_view bytes);
// Strips leading and trailing characters with the Unicode White_Space property.
std::string trim_unicode(std::string_view text);
bool is_blank_unicode(std::string_view text);
// The pieces between runs of Unicode White_Space characters; no empty pieces.
std::vector<std::string> split_unicode_whitespace(std::string_view text);
// Full Unicode lower/upper-case mapping (root locale), final sigma included.
std::string to_lower_full(std::string_view text);
std::string to_upper_full(std::string_view text);

}  // namespace common
