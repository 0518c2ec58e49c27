/*
 * Builds a GTK glob that matches one extension in any letter case.
 */
#include "platform/shell/file_patterns.hpp"

namespace shell {

std::string case_insensitive_pattern(std::string_view extension) {
  if (extension.starts_with('.')) extension.remove_prefix(1);
  std::string pattern = "*.";
  for (char c : extension) {
    char lower = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    char upper = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    if (lower != upper) {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  // No extension, ".", "*" or ".*" matches every file; the pattern built above is dropped.
  if (extension.empty() || extension == "*") return "*";
  return pattern;
}

}  // namespace shell
