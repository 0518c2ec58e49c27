#pragma once
// The order in which a folder's files are collected: the way a Windows file manager sorts names
// (runs of digits by value, letters without case), with a byte tie-break so that the order never
// depends on the walk except for names that differ in nothing.
#include <filesystem>
#include <string>
#include <string_view>

namespace collector {

// The file manager's comparison: negative when a sorts first, 0 when it calls them equal.
int logical_compare(std::string_view a, std::string_view b);
// Decides between texts the file manager calls equal; true when a comes first.
bool tie_break_before(std::string_view a, std::string_view b);

// A path as the order sees it: its part below `folder`, components joined by a backslash, as text.
std::string order_key(const std::filesystem::path& folder, const std::filesystem::path& path);
bool natural_key_before(std::string_view a, std::string_view b);
bool natural_path_order(const std::filesystem::path& folder, const std::filesystem::path& a,
                        const std::filesystem::path& b);

}  // namespace collector
