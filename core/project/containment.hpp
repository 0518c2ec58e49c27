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

// Whether `path` lies inside the project: strictly below the project folder, compared component by
// component on the absolute, lexically normalised forms of both (an empty or relative root counts
// from the working folder, as the file work does). The project folder itself is not inside: no
// page file, group folder or removal may be the project folder. It must hold on the real paths
// too (links resolved as far as the path exists), so a link inside the project that leads out of it
// does not count as inside.
bool is_inside_project(const std::filesystem::path& root, const std::filesystem::path& path);

// The project folder as an absolute, normalised path (an empty or relative root counts from the
// working folder); empty when it cannot be had.
std::filesystem::path absolute_project_root(const std::filesystem::path& root);

}  // namespace db
