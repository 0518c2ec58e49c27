/*
 * ScratchFolder makes a unique directory under the system temp folder with mkdtemp, writes named
 * files into it, and deletes the directory with all its contents on destruction.
 */
#pragma once
// A scratch data folder for launch files, removed afterwards.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace picker_test {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "picker-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why the pattern is a mutable std::string.
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  void write(std::string_view name, std::string_view bytes) const { write_file(path_ / name, bytes); }
  bool has(std::string_view name) const { return std::filesystem::exists(path_ / name); }

  static void write_file(const std::filesystem::path& file, std::string_view bytes) {
    // Parent folders are created first, so nested names such as "out/x.docx" can be written in one
    // call.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }

 private:
  std::filesystem::path path_;
};

}  // namespace picker_test
