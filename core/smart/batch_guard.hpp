#pragma once
// Batches that are filed or thrown away are final: their drafts are never rebuilt or edited again,
// so a confirmed batch cannot be composed and filed a second time.
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/smart_import.hpp"

namespace smart {

inline constexpr std::string_view kBatchAlreadyConfirmed = "Batch already confirmed";
inline constexpr std::string_view kBatchAlreadyDiscarded = "Batch already discarded";

// "Batch already confirmed" or "Batch already discarded" for a final batch; success otherwise.
common::Status refuse_finished_batch(const records::SmartBatch& batch);
// The same for the batch with this id; an id without a batch passes (the caller reports it).
common::Status refuse_finished_batch(common::sql::Connection& conn, const std::string& batch_id);
// The same for the batch that owns this candidate, or this document draft.
common::Status refuse_finished_batch_of_candidate(common::sql::Connection& conn, const std::string& candidate_id);
common::Status refuse_finished_batch_of_draft(common::sql::Connection& conn, const std::string& draft_id);

}  // namespace smart
