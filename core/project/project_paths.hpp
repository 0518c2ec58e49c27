#pragma once
// The project folder: its fixed folders, file paths, section folders, incoming folders and the
// free-name rules for copies. Free functions over the project root; no state.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/result.hpp"
#include "core/project/folder_listing.hpp"
#include "core/records/catalogue.hpp"

namespace project {

using Path = std::filesystem::path;
using common::Result;
using common::Status;

inline constexpr std::string_view kIncomingFolder = "_Входящие";
inline constexpr std::string_view kSectionFolders[4] = {"1_Схемы", "2_Протоколы", records::kMaterialsSection,
                                                        "4_Рабочая документация"};

// Makes the fixed folders that are missing. A folder that would lie outside the project on its
// real path (a received project's link, or a folder under one) is neither made nor made in: it is
// named on `diagnostics` and left alone.
common::Status ensure_project_folders(const Path& root, std::ostream& diagnostics);
common::Status ensure_project_folders(const Path& root);
// Where the open finds the catalogue: `database` neither a link nor outside the project on its
// real path, the catalogue file no link. A received project's links there would have the open
// migrate and write another project's catalogue. "Path is outside project root: {}" otherwise.
common::Status check_catalogue_place(const Path& root);
Path database_file_path(const Path& root);
Path export_json_path(const Path& root);
Path export_xlsx_path(const Path& root);
// The id itself for the four section ids, the materials section for any other.
std::string section_folder_name(std::string_view section_id);
Path incoming_folder_path(const Path& root, std::string_view section_id);
Result<Path> confirmed_group_folder(const Path& root, const std::string& group_id, const std::string& section_id,
                                    bool is_incoming, const std::optional<std::string>& folder_path);
// Where copy_into_incoming_folder puts the copy, as things stand.
Path incoming_copy_target(const Path& root, std::string_view section_id, std::string_view document_id, int32_t page_num,
                          std::string_view extension);
// Copies into the section's incoming folder, made if need be, as `{document}_page_{nn}.{ext}` or
// the next free name; the copy's stored path.
Result<std::string> copy_into_incoming_folder(const Path& root, std::string_view section_id,
                                              std::string_view document_id, int32_t page_num, const Path& source,
                                              std::string_view extension);
// The same in two steps, for many copies: the folder made and judged inside the project once, then
// each copy to the target incoming_copy_target found (or the next free name, when another program
// took it meanwhile), which is left naming the copy.
Result<Path> prepared_incoming_folder(const Path& root, std::string_view section_id);
Result<std::string> copy_into_prepared_incoming_folder(const Path& folder, std::string_view section_id,
                                                       std::string_view document_id, int32_t page_num,
                                                       const Path& source, std::string_view extension, Path& target);
Result<std::string> copy_file_into_folder(const Path& source, const Path& folder);

enum class NameStyle { Underscore, Bracket };
Path unique_copy_path(const Path& folder, std::string_view name, NameStyle style);
// The same, counting the paths in `chosen` (picked earlier in the same operation) as taken.
Path unique_copy_path(const Path& folder, std::string_view name, NameStyle style, const std::vector<Path>& chosen);
// The first free path for `name` in the folder, numbering "stem (n).ext" when taken. A path in
// `chosen` (targets the caller picked earlier in the same operation) counts as taken. Only the
// name's last component is used, so a name cannot lead out of the folder.
std::filesystem::path unique_target_path(const std::filesystem::path& folder, std::string_view name,
                                         const std::vector<std::filesystem::path>& chosen);

// Free target paths in one folder for one operation, as unique_target_path chooses them with every
// target taken before in `chosen`; the taken names are kept in a set and each name's numbering
// goes on where it stopped, so choosing for thousands of files costs one probe per file, and past
// a few files one read of the folder. For plans made before any file moves: the folder is taken as
// it was.
class FreeTargets {
 public:
  explicit FreeTargets(Path folder);
  Path take(std::string_view name);
  // The same choice, answered as the name alone (the path is the folder's with it).
  std::string take_name(std::string_view name);

 private:
  Path folder_;
  FolderListing present_;
  std::unordered_set<std::string> chosen_;  // names
  std::unordered_map<std::string, int64_t> next_number_;
};

// Whether a stored path is relative, with "/" alone between plain names (no empty, "." or ".."
// part, no "\\"): below a normal root its resolved form is already normal, root + "/" + text.
bool is_plain_stored_path(std::string_view stored);

// The path text of the file `name` in the folder whose path text is `folder`, as folder / name
// gives it.
std::string file_path_text(const std::string& folder, std::string_view name);

// The stored paths of thousands of page rows as the folder their file lies in and its name, as
// resolve_stored_path(root, stored).parent_path() and .filename() give them, each distinct folder
// resolved (and compared with the operation's target folder) once instead of building paths per
// row.
class StoredPlaces {
 public:
  StoredPlaces(Path root, const Path& target_folder);
  struct Place {
    const std::string* folder = nullptr;  // the folder's path text
    std::string name;
    std::string file;        // the file's path text, as resolve_stored_path gives it
    bool in_target = false;  // the folder is the target folder (compared lexically normal)
  };
  Place place_of(std::string_view stored);

 private:
  struct Folder {
    std::string text;
    bool in_target = false;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  const Folder& folder(std::unordered_map<std::string, Folder, Hash, std::equal_to<>>& cache, std::string_view key,
                       const Path& resolved);
  Path root_;
  Path target_;
  // By the stored folder text; paths resolved whole, by their folder's path text.
  std::unordered_map<std::string, Folder, Hash, std::equal_to<>> by_stored_;
  std::unordered_map<std::string, Folder, Hash, std::equal_to<>> by_path_;
};

bool is_in_incoming_folder(const Path& root, const Path& path);

// A stored path (root-relative with "/", or absolute) as a path on this machine. A "\" written
// on Windows counts as a separator.
Path resolve_stored_path(const Path& root, std::string_view stored);

}  // namespace project
