#pragma once
// Finding files by name somewhere below a folder, for a page file that is no longer where its
// stored path says.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace project {

inline constexpr int kLocateMaxDepth = 8;
inline constexpr size_t kLocateHitLimit = 16;

// Depth-first walk of `folder` (depth 0 to 8 below the start) appending every file whose lower-cased
// name is one of `names` (lower case). Folders named deps, .git, build, bundle, database, examples,
// incremental or node_modules (any letter case) are not entered; no folder is entered once 16 hits
// are collected. Unreadable folders and entries are passed over.
void find_files_by_name(const std::filesystem::path& folder, const std::vector<std::string>& names,
                        std::vector<std::filesystem::path>& hits, int depth);

}  // namespace project
