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
  // Whether a rename or removal of `path` stays inside: such a call reaches the entry itself, so
  // its folder is judged on its real path and the name is not followed (a page file that is a
  // link is moved as the link, wherever it leads).
  bool holds_entry(const std::filesystem::path& path);
  // Whether the path's text names a place strictly below the project folder, links not resolved:
  // a path the rows name openly outside it (an absolute stored path) does not.
  bool names_inside(const std::filesystem::path& path) const;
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
  // Whether an entry of the folder (its normal absolute path text) is inside, by its real path;
  // looked up by view, as a plan of thousands of renames asks for a few folders.
  bool entry_folder_inside(std::string_view folder);
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, bool, TextHash, std::equal_to<>> entry_folders_;
};

// The refusal of a file step that would reach outside the project.
std::string outside_project_text(const std::filesystem::path& path);

// A place of the program's own bookkeeping (the catalogue, its folder, the records' folder) as a
// received project may hold it: refused with outside_project_text when it is a link, even to
// somewhere inside, or lies outside the project on its real path.
common::Status check_own_place(const std::filesystem::path& root, const std::filesystem::path& path);

// The project folder as an absolute, normalised path (an empty or relative root counts from the
// working folder); empty when it cannot be had.
std::filesystem::path absolute_project_root(const std::filesystem::path& root);

}  // namespace project
