#pragma once
// Whether a path lies inside the project folder, and its stored (root-relative) form.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "core/project/folder_listing.hpp"

namespace project {

// The path relative to the root with "/" separators (the root itself gives ""), or
// "Path is outside project root: {}".
common::Result<std::string> to_project_relative_path(const std::filesystem::path& root,
                                                     const std::filesystem::path& path);

// The stored form of a file named `name` directly inside the folder whose stored form is
// `folder_stored`, as to_project_relative_path gives it, without judging the folder again for
// each of thousands of files.
common::Result<std::string> stored_path_in_folder(std::string_view folder_stored, const std::filesystem::path& name);
// The same for a name given as its text.
common::Result<std::string> stored_path_of_name(std::string_view folder_stored, std::string_view name);

// Whether `path` lies inside the project: strictly below the project folder, compared component by
// component on the absolute, lexically normalised forms of both (an empty or relative root counts
// from the working folder, as the file work does). The project folder itself is not inside: no
// page file, group folder or removal may be the project folder. It must hold on the real paths
// too (links resolved as far as the path exists), so a link inside the project that leads out of it
// does not count as inside.
bool is_inside_project(const std::filesystem::path& root, const std::filesystem::path& path);

// Many paths judged against one project folder as is_inside_project judges them, with the real
// form of the project folder and of each folder holding them resolved once, not once per path:
// an operation over thousands of files in one supply folder would otherwise resolve every link
// of the same folders thousands of times. A path that is itself a link, or not there, is resolved
// whole as before.
class ProjectContainment {
 public:
  explicit ProjectContainment(const std::filesystem::path& root);
  // The absolute, normalised project folder (empty when it cannot be had: nothing is inside).
  const std::filesystem::path& root() const { return root_; }
  bool contains(const std::filesystem::path& path);
  // The same for the file `name` in the folder whose path text is `folder`: a file that is no
  // link is judged by its folder, whose place is judged once for all its files.
  bool contains(const std::string& folder, std::string_view name);
  // What the folders holding the paths judged hold, read once for the caller's own questions.
  FolderListing& files() { return files_; }

 private:
  FolderListing files_;
  std::filesystem::path root_;
  std::vector<std::filesystem::path> root_parts_;
  std::vector<std::filesystem::path> real_root_parts_;
  std::unordered_map<std::string, std::filesystem::path> real_folders_;
  // Folder path text -> whether a plain name in it is inside; none when the text is not in normal
  // form, so that its files are judged whole.
  std::unordered_map<std::string, std::optional<bool>> folder_verdicts_;
};

// The project folder as an absolute, normalised path (an empty or relative root counts from the
// working folder); empty when it cannot be had.
std::filesystem::path absolute_project_root(const std::filesystem::path& root);

}  // namespace project
