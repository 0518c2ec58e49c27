/*
 * Puts a fully written temporary file in its target's place by a flush and then a rename, and
 * keeps one mutex per target path so export runs on one file take turns. replace_file writes the
 * bytes to the temporary name first and then goes through the same commit.
 */
#include "core/export/file_replace_private.hpp"

#include <map>
#include <memory>
#include <string>

#include "common/fs.hpp"

namespace project_export {

namespace fs = common::fs;

common::Status commit_temp_file(const std::filesystem::path& target, const std::filesystem::path& temp) {
  auto& files = fs::current();
  if (auto s = files.sync_file(temp); !s) return s;
  if (auto s = files.rename(temp, target); !s) return s;
  // Makes the rename itself durable; the new file is already in place, so a failure here changes
  // nothing the caller could act on.
  auto folder = target.parent_path();
  (void)files.sync_file(folder.empty() ? std::filesystem::path(".") : folder);
  return {};
}

common::Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temp,
                            std::string_view bytes) {
  if (auto s = fs::current().write_file(temp, bytes); !s) return s;
  return commit_temp_file(target, temp);
}

std::unique_lock<std::mutex> lock_export_target(const std::filesystem::path& target) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::error_code ec;
  auto absolute = std::filesystem::absolute(target, ec);
  // The key is the absolute, lexically normalized path, so two spellings of one target share a
  // mutex; if absolute() fails, the given path is normalized instead.
  std::string key = (ec ? target : absolute).lexically_normal().string();
  std::mutex* m;
  {
    std::lock_guard guard(registry_mutex);
    auto& slot = locks[key];
    if (!slot) slot = std::make_unique<std::mutex>();
    // Entries are never erased and each mutex lives on the heap, so this pointer stays valid after
    // the registry lock is released.
    m = slot.get();
  }
  return std::unique_lock<std::mutex>(*m);
}

}  // namespace project_export
