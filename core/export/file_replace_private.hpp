#pragma once
// Replacing an export file: the new content goes to a temporary file beside the target, is flushed
// to the disk, and then takes the target's place by one rename, so readers see the old file or the
// new one, never a partial or (after a power cut) empty one.
#include <filesystem>
#include <mutex>
#include <string_view>

#include "common/result.hpp"

namespace project_export {

// Writes `bytes` to `temp`, flushes it and renames it onto `target`. Errors are the file system's
// texts; on any failure the target keeps its previous content.
common::Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temp,
                            std::string_view bytes);
// The same for a temporary file that is already written completely (by the workbook writer).
common::Status commit_temp_file(const std::filesystem::path& target, const std::filesystem::path& temp);

// Export runs start after every change without waiting for each other and share the temporary
// names; holding this lock of the target from the snapshot to the rename makes them take turns,
// and the last run to get it reads the newest state.
std::unique_lock<std::mutex> lock_export_target(const std::filesystem::path& target);

}  // namespace project_export
