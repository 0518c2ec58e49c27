#pragma once
// Where a group keeps its page files, stored paths (root-relative with "/") and free target names.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"

namespace db {

// The group's folder, made when missing: the section's incoming folder for an incoming group, the
// folder named by folder_path for a confirmed one. A confirmed group without folder_path is given
// the next supply folder first; the record and its row keep that path whatever happens next.
// A folder_path that leads outside the project (".." or absolute) is refused.
common::Result<std::filesystem::path> resolve_group_folder(common::sql::Connection& conn,
                                                           const std::filesystem::path& root, records::Group& group);

// The path relative to the root with "/" separators (the root itself gives ""), or
// "Path is outside project root: {}".
common::Result<std::string> to_project_relative_path(const std::filesystem::path& root,
                                                     const std::filesystem::path& path);

// True when `path`, lexically normalised, is the root or lies under it.
bool is_inside_project(const std::filesystem::path& root, const std::filesystem::path& path);

// The first free path for `name` in the folder, numbering "stem (n).ext" when taken. A path in
// `chosen` (targets the caller picked earlier in the same operation) counts as taken. Only the
// name's last component is used, so a name cannot lead out of the folder.
std::filesystem::path unique_target_path(const std::filesystem::path& folder, std::string_view name,
                                         const std::vector<std::filesystem::path>& chosen);

// The documents in the order of the ids (an id given twice gives its document twice).
// "No documents selected" for an empty list, "Document not found: {}" for a missing id.
common::Result<std::vector<records::Document>> load_selected_documents(common::sql::Connection& conn,
                                                                       const std::vector<std::string>& ids);

}  // namespace db
