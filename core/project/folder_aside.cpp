/*
 * Reads a folder's entries without following a link at the folder's own name, marking which
 * entries are folders. From that listing it either gives the names in a folder that holds no
 * subfolder, or removes such a folder: first its files, through one opened handle on the folder,
 * then the folder itself. Finding any subfolder makes both refuse.
 */
#include "core/project/folder_aside.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/fs.hpp"
#include "common/io_error.hpp"

namespace project {

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string name;
  bool folder = false;
};

// The entries of the folder (no link followed at its own name), each with whether it is a folder.
common::Result<std::vector<Entry>> entries_of(const fs::path& folder) {
  // O_NOFOLLOW makes the open fail when the folder's own name is a link, so such a link is never
  // listed as the folder.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return common::fail(common::io_error_text(errno));
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int e = errno;
    ::close(fd);
    return common::fail(common::io_error_text(e));
  }
  std::vector<Entry> out;
  // readdir returns null both at the end and on an error, so errno is cleared first and is read
  // again after the loop to tell the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      // When the type is unknown, the entry itself is examined without following it. If that
      // fails, the entry counts as a folder, so callers refuse instead of treating it as a file.
      is_folder = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode);
    }
    out.push_back({std::string(name), is_folder});
  }
  const int e = errno;
  ::closedir(dir);
  if (e != 0) return common::fail(common::io_error_text(e));
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> names_in_plain_folder(const fs::path& folder) {
  auto entries = entries_of(folder);
  if (!entries) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (auto& entry : *entries) {
    // A single subfolder makes the whole answer none, not a partial list.
    if (entry.folder) return std::nullopt;
    names.push_back(std::move(entry.name));
  }
  return names;
}

common::Status remove_folder_set_aside(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return common::fail(common::io_error_text(errno));
  }
  // Only ever the folder itself: a link put at its name is no folder to empty.
  if (!S_ISDIR(st.st_mode)) return common::fail(common::io_error_text(ENOTDIR));
  auto entries = entries_of(folder);
  if (!entries) return common::fail(entries.error());
  // A folder found in it leaves everything: nothing is removed recursively.
  for (const auto& entry : *entries)
    if (entry.folder) return common::fail(common::io_error_text(ENOTEMPTY));
  auto& files = common::fs::current();
  if (!entries->empty()) {
    // Each file is removed relative to this one opened folder rather than by its full path.
    auto held = common::fs::OpenFolder::open(folder);
    if (!held) return common::fail(held.error());
    for (const auto& entry : *entries)
      if (auto removed = files.remove_file_at(*held, entry.name); !removed) return removed;
  }
  return files.remove_dir(folder);
}

}  // namespace project
