#include "core/project/folder_listing.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include "common/fs.hpp"

namespace db {

namespace fs = std::filesystem;

namespace {

// Below this many questions about one folder, a look-up each costs less than reading it whole.
constexpr std::size_t kSingleLookups = 64;

bool plain_name(const fs::path& name) { return !name.empty() && name != "." && name != ".."; }

}  // namespace

const FolderListing::Folder* FolderListing::listing(const fs::path& file) {
  if (!plain_name(file.filename())) return nullptr;
  Folder& folder = folders_[file.parent_path().native()];
  if (folder.listed) return &folder;
  if (++folder.asked <= kSingleLookups) return nullptr;
  const fs::path parent = file.parent_path();
  DIR* dir = ::opendir(parent.empty() ? "." : parent.c_str());
  if (!dir) {
    // Unreadable: every question is asked of the system again, never answered from half a read.
    folder.asked = 0;
    return nullptr;
  }
  while (const dirent* entry = ::readdir(dir)) folder.types.emplace(entry->d_name, entry->d_type);
  ::closedir(dir);
  folder.listed = true;
  return &folder;
}

bool FolderListing::is_file(const fs::path& file) {
  const Folder* folder = listing(file);
  if (!folder) return common::fs::is_file(file);
  auto it = folder->types.find(file.filename().native());
  if (it == folder->types.end()) return false;
  if (it->second == DT_REG) return true;
  // A link, or a file system that does not say: asked of the system.
  if (it->second == DT_LNK || it->second == DT_UNKNOWN) return common::fs::is_file(file);
  return false;
}

bool FolderListing::exists(const fs::path& file) {
  const Folder* folder = listing(file);
  if (!folder) return common::fs::exists(file);
  auto it = folder->types.find(file.filename().native());
  if (it == folder->types.end()) return false;
  if (it->second == DT_LNK || it->second == DT_UNKNOWN) return common::fs::exists(file);
  return true;
}

bool FolderListing::is_there_unlinked(const fs::path& file) {
  const Folder* folder = listing(file);
  unsigned char type = DT_UNKNOWN;
  if (folder) {
    auto it = folder->types.find(file.filename().native());
    if (it == folder->types.end()) return false;
    type = it->second;
  }
  if (type == DT_UNKNOWN) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
  }
  return type != DT_LNK;
}

bool FolderListing::is_taken(const fs::path& file) {
  const Folder* folder = listing(file);
  if (!folder) return common::fs::is_taken(file);
  return folder->types.contains(file.filename().native());
}

}  // namespace db
