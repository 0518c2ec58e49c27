#pragma once
// A folder an operation takes away whole: set aside under a free name by one rename before the
// rows go, and removed with what it holds once they have gone. Thousands of files leave in one
// step that can still be undone, instead of one rename each.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace project {

// The names the folder holds when it is a folder itself (not a link to one) holding nothing but
// files and links; none when it holds a folder, is no folder or cannot be read.
std::optional<std::vector<std::string>> names_in_plain_folder(const std::filesystem::path& folder);

// Removes a folder set aside: every file and link in it (a link itself, never what it names),
// then the folder. One seam step per entry and one for the folder; a folder already gone is no
// failure. Stops at the first failure with its text.
common::Status remove_folder_set_aside(const std::filesystem::path& folder);

}  // namespace project
