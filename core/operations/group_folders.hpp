#pragma once
// Where a group keeps its page files.
#include <filesystem>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"

namespace operations {

// The group's folder, made when missing: the section's incoming folder for an incoming group, the
// folder named by folder_path for a confirmed one. A confirmed group without folder_path is given
// the next supply folder first; the record and its row keep that path whatever happens next.
// A folder_path that leads outside the project (".." or absolute) is refused.
common::Result<std::filesystem::path> resolve_group_folder(common::sql::Connection& conn,
                                                           const std::filesystem::path& root, records::Group& group);

}  // namespace operations
