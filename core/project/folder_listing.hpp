#pragma once
// Which files a few folders hold, for operations over thousands of files in them: after a few
// single look-ups a folder is read once, and every later question about it is answered from that
// read instead of one system call per file.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace project {

class FolderListing {
 public:
  // Whether `file` is a regular file, a link followed, as common::fs::is_file answers.
  bool is_file(const std::filesystem::path& file);
  // Whether the file is there, a link followed, as common::fs::exists answers.
  bool exists(const std::filesystem::path& file);
  // Whether the name is there and is no link, as lstat would tell.
  bool is_there_unlinked(const std::filesystem::path& file);
  // Whether anything, a dangling link too, has the name, as common::fs::is_taken answers.
  bool is_taken(const std::filesystem::path& file);

  // The same questions about the file `name` in the folder whose path text is `folder`, without
  // building the file's path unless the system has to be asked.
  bool is_file(const std::string& folder, std::string_view name);
  bool exists(const std::string& folder, std::string_view name);
  bool is_taken(const std::string& folder, std::string_view name);
  bool is_there_unlinked(const std::string& folder, std::string_view name);

 private:
  // Names are looked up by view: thousands of questions build no key each.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  struct Folder {
    std::size_t asked = 0;
    bool listed = false;
    // name -> the entry's type as read
    std::unordered_map<std::string, unsigned char, NameHash, std::equal_to<>> types;
  };
  // The folder's read entries, or none while it is still cheaper to ask for each file.
  const Folder* listing(const std::string& folder, std::string_view name);
  // The entry's type as read (DT_*), or -1 when the folder has no such name.
  static int type_of(const Folder& folder, std::string_view name);
  std::unordered_map<std::string, Folder> folders_;
};

}  // namespace project
