#pragma once
// Ending a smart import without filing it: the batch thrown away with its working files.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/sqlite.hpp"

namespace smart {

inline constexpr std::string_view kCannotDiscardConfirmed = "Cannot discard confirmed batch";

// Deletes the batch's stored files, working folder, drafts and candidates and marks it
// "discarded"; the row stays. Only files inside the batch's working folder are deleted.
common::Status discard_batch(common::sql::Connection& conn, const std::filesystem::path& root,
                             const std::string& batch_id);

}  // namespace smart
