#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace common {

// Standard alphabet with "+" and "/", padded with "=", no line breaks.
std::string base64_encode(std::string_view bytes);
// Strict decoding of the same form; none for anything else.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace common
