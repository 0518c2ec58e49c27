#pragma once
// Whether a path lies inside the project folder, and its stored (root-relative) form.
#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace db {

// The path relative to the root with "/" separators (the root itself gives ""), or
// "Path is outside project root: {}".
common::Result<std::string> to_project_relative_path(const std::filesystem::path& root,
                                                     const std::filesystem::path& path);

// True when `path`, lexically normalised, is the root or lies under it.
bool is_inside_project(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace db
