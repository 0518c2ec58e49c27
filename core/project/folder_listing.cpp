/*
 * Answers whether a name in a folder is a regular file, exists, is there without being a link, or
 * is taken. Each question goes to the system until one folder has been asked about more than
 * kSingleLookups times; then the folder is read once and later questions are answered from the
 * entry types recorded in folders_. Links and entries of unknown type are still asked of the
 * system, because the read type does not follow links. A listing is never read again, so answers
 * show the folder as it was when it was read.
 */
#include "core/project/folder_listing.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include "common/fs.hpp"

namespace project {

namespace fs = std::filesystem;

namespace {

// Below this many questions about one folder, a look-up each costs less than reading it whole.
constexpr std::size_t kSingleLookups = 64;

bool plain_name(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

// The file's path, built only when the system is asked about it.
fs::path file_in(const std::string& folder, std::string_view name) {
  std::string text = folder;
  // The separator is added only when missing; an empty folder text gives the bare name, relative
  // to the working folder, as opendir(".") reads it.
  if (!text.empty() && text.back() != '/') text += '/';
  text += name;
  return fs::path(std::move(text));
}

}  // namespace

const FolderListing::Folder* FolderListing::listing(const std::string& parent, std::string_view name) {
  if (!plain_name(name)) return nullptr;
  Folder& folder = folders_[parent];
  if (folder.listed) return &folder;
  // The first 64 questions about a folder return null; the 65th reads it.
  if (++folder.asked <= kSingleLookups) return nullptr;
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

int FolderListing::type_of(const Folder& folder, std::string_view name) {
  auto it = folder.types.find(name);
  return it == folder.types.end() ? -1 : it->second;
}

bool FolderListing::is_file(const fs::path& file) {
  return is_file(file.parent_path().native(), file.filename().native());
}

bool FolderListing::is_file(const std::string& parent, std::string_view name) {
  const Folder* folder = listing(parent, name);
  if (!folder) return common::fs::is_file(file_in(parent, name));
  const int type = type_of(*folder, name);
  // The read type does not follow a link, so links and unknown types are asked of the system; a
  // directory or other type is false.
  if (type == DT_REG) return true;
  if (type == DT_LNK || type == DT_UNKNOWN) return common::fs::is_file(file_in(parent, name));
  return false;
}

bool FolderListing::exists(const fs::path& file) {
  return exists(file.parent_path().native(), file.filename().native());
}

bool FolderListing::exists(const std::string& parent, std::string_view name) {
  const Folder* folder = listing(parent, name);
  if (!folder) return common::fs::exists(file_in(parent, name));
  const int type = type_of(*folder, name);
  // A name the read did not hold is absent, with no system call.
  if (type < 0) return false;
  if (type == DT_LNK || type == DT_UNKNOWN) return common::fs::exists(file_in(parent, name));
  return true;
}

bool FolderListing::is_there_unlinked(const fs::path& file) {
  return is_there_unlinked(file.parent_path().native(), file.filename().native());
}

bool FolderListing::is_there_unlinked(const std::string& parent, std::string_view name) {
  const Folder* folder = listing(parent, name);
  int type = DT_UNKNOWN;
  if (folder) {
    type = type_of(*folder, name);
    if (type < 0) return false;
  }
  // With no listing, or an unknown read type, lstat answers, and lstat does not follow a link.
  if (type == DT_UNKNOWN) {
    struct stat st {};
    return ::lstat(file_in(parent, name).c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
  }
  return type != DT_LNK;
}

bool FolderListing::is_taken(const fs::path& file) {
  return is_taken(file.parent_path().native(), file.filename().native());
}

bool FolderListing::is_taken(const std::string& parent, std::string_view name) {
  const Folder* folder = listing(parent, name);
  if (!folder) return common::fs::is_taken(file_in(parent, name));
  // Any read entry counts as taken, a dangling link too.
  return type_of(*folder, name) >= 0;
}

}  // namespace project
