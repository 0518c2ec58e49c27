#pragma once
// The page's extension travels inside the program (a program is copied on its own into a project
// folder) and is written out for the page's process to load: into a folder of its own that only
// this user can enter, removed once the page's process has loaded it.
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace shell {

class ExtensionFolder {
 public:
  // Writes `module` as the one module of a new folder under `parent` (made when missing).
  static common::Result<ExtensionFolder> write_out(std::string_view module, const std::string& parent);
  // The program's own extension, under $XDG_RUNTIME_DIR or else the temporary folder.
  static common::Result<ExtensionFolder> write_out_own();

  ExtensionFolder() = default;
  ExtensionFolder(ExtensionFolder&& other) noexcept;
  ExtensionFolder& operator=(ExtensionFolder&& other) noexcept;
  ExtensionFolder(const ExtensionFolder&) = delete;
  ExtensionFolder& operator=(const ExtensionFolder&) = delete;
  ~ExtensionFolder();

  const std::string& path() const { return folder_; }
  // Removes the module and its folder; a page's process that already loaded it keeps it.
  void remove();

 private:
  std::string folder_;
  std::string file_;
};

}  // namespace shell
