/*
 * Two address checks: a prefix test for the view's own pages, and a regular expression, compiled
 * once into a function-local static, for addresses handed to the opener.
 */
#include "platform/shell/addresses.hpp"

#include <regex>

namespace shell {

bool is_app_address(std::string_view uri) { return uri.starts_with("app://") || uri == "about:blank"; }

bool is_openable_address(std::string_view address) {
  static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(address.begin(), address.end(), pattern);
}

}  // namespace shell
