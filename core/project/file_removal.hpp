#pragma once
// Removing a stored page file without ever touching anything outside the project.
#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace db {

// Deletes the stored file (root-relative or absolute) when it lies inside the project folder, then
// the folders that this left empty, up to (never including) the project folder. A path outside the
// project, or one that names no file, deletes nothing and is no failure. Fails with the system's
// text when the deletion fails.
common::Status remove_stored_file(const std::filesystem::path& root, std::string_view stored_path);

}  // namespace db
