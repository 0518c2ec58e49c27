#pragma once
// The project folder: its fixed folders, file paths, section folders, incoming folders and the
// free-name rules for copies. Free functions over the project root; no state.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/result.hpp"
#include "core/project/folder_listing.hpp"

namespace db {

using Path = std::filesystem::path;
using common::Result;
using common::Status;

inline constexpr std::string_view kIncomingFolder = "_Входящие";
inline constexpr std::string_view kSectionFolders[4] = {"1_Схемы", "2_Протоколы", "3_Материалы",
                                                        "4_Рабочая документация"};

common::Status ensure_project_folders(const Path& root);
Path database_file_path(const Path& root);
Path export_json_path(const Path& root);
Path export_xlsx_path(const Path& root);
// The id itself for the four section ids, "3_Материалы" for any other.
std::string section_folder_name(std::string_view section_id);
Path incoming_folder_path(const Path& root, std::string_view section_id);
Result<Path> confirmed_group_folder(const Path& root, const std::string& group_id, const std::string& section_id,
                                   bool is_incoming, const std::optional<std::string>& folder_path);
// Where copy_into_incoming_folder puts the copy, as things stand.
Path incoming_copy_target(const Path& root, std::string_view section_id, std::string_view document_id,
                          int32_t page_num, std::string_view extension);
Result<std::string> copy_into_incoming_folder(const Path& root, std::string_view section_id,
                                              std::string_view document_id, int32_t page_num, const Path& source,
                                              std::string_view extension);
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

 private:
  Path folder_;
  FolderListing present_;
  std::unordered_set<std::string> chosen_;
  std::unordered_map<std::string, int64_t> next_number_;
};

bool is_in_incoming_folder(const Path& root, const Path& path);

// A stored path (root-relative with "/", or absolute) as a path on this machine. A "\" written
// on Windows counts as a separator.
Path resolve_stored_path(const Path& root, std::string_view stored);

}  // namespace db
