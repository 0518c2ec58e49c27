#pragma once
// Removing a stored page file without ever touching anything outside the project.
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "core/project/containment.hpp"

namespace project {

// Deletes the stored file (root-relative or absolute) when it lies inside the project folder, then
// the folders that this left empty, up to (never including) the project folder. A path outside the
// project, or one that names no file, deletes nothing and is no failure. Fails with the system's
// text when the deletion fails.
common::Status remove_stored_file(const std::filesystem::path& root, std::string_view stored_path);

// The file a stored path names, as remove_stored_file would remove it: none when it lies outside
// the project or names no file.
std::optional<std::filesystem::path> removable_stored_file(const std::filesystem::path& root,
                                                           std::string_view stored_path);

// The same, for many stored paths of one project: the folders' real forms resolved once.
std::optional<std::filesystem::path> removable_stored_file(ProjectContainment& project, std::string_view stored_path);

// Removes the folders above `file` that are empty, up to (never including) the project folder.
void remove_empty_folders_above(const std::filesystem::path& root, const std::filesystem::path& file);

}  // namespace project
