#pragma once
// Merging two groups of one section: every document of the source moves into the target and the
// source group is deleted.
#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"

namespace operations {

// Returns the target as read before the move. The source's folder stays on disk.
common::Result<records::Group> merge_supplies(common::sql::Connection& conn, const std::filesystem::path& root,
                                              const std::string& source_group_id, const std::string& target_group_id);

}  // namespace operations
