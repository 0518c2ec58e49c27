#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// Standard alphabet with "+" and "/", padded with "=", no line breaks.
std::string base64_encode(std::string_view bytes);
// The same text appended to `out`, which grows once to its final size plus `spare` bytes of
// capacity: a data URL of a large file is built in one buffer.
void base64_append(std::string& out, std::string_view bytes, std::size_t spare = 0);
// Strict decoding of the same form; none for anything else.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace common
