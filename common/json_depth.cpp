/*
 * Scans the text once, counting opening brackets outside strings, and answers as soon as the count
 * passes the limit; nothing is parsed or checked for form.
 */
#include "common/json_depth.hpp"

#include <fmt/format.h>

namespace common {

bool json_too_deep(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;  // the escaped character cannot end the string
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::string json_too_deep_text() { return fmt::format("JSON nested deeper than {} levels", kMaxJsonDepth); }

}  // namespace common
