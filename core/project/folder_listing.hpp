#pragma once
// Which files a few folders hold, for operations over thousands of files in them: after a few
// single look-ups a folder is read once, and every later question about it is answered from that
// read instead of one system call per file.
#include <cstddef>
#include <filesystem>
#include <string>
#include <unordered_map>

namespace db {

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

 private:
  struct Folder {
    std::size_t asked = 0;
    bool listed = false;
    std::unordered_map<std::string, unsigned char> types;  // name -> the entry's type as read
  };
  // The folder's read entries, or none while it is still cheaper to ask for each file.
  const Folder* listing(const std::filesystem::path& file);
  std::unordered_map<std::string, Folder> folders_;
};

}  // namespace db
