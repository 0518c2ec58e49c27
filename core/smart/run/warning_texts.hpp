#pragma once
// The service reports some doubts about a page as fixed English phrases; the user reads them in
// Russian. Unknown warnings pass unchanged.
#include <string>
#include <string_view>
#include <vector>

namespace smart::run {

// Compared after full Unicode lower-casing, whole text, nothing trimmed.
std::string localize_title_block_warning(std::string_view warning);
// Same length and order; duplicates stay.
std::vector<std::string> localize_warnings(const std::vector<std::string>& warnings);

}  // namespace smart::run
