#pragma once
// The smart import's store: batches, page candidates, document and supply drafts read back from
// their four tables, the batch status and the PDF preflight result written to them, and the
// forms of their ids.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/smart_import.hpp"

namespace smart {

// The twelve candidate columns in record order, for readers that add their own WHERE.
extern const std::string_view kCandidateColumns;

// The current UTC time as "%Y-%m-%d %H:%M:%S", for every created_at and updated_at of the import.
std::string now_timestamp();

// "SB-000001"; the candidate, document draft and supply draft of a batch: "SB-000001-pc0001",
// "-dd0001", "-sd0001". Larger numbers print in full.
std::string smart_batch_id(int64_t number);
std::string candidate_id(std::string_view batch_id, int64_t number);
std::string document_draft_id(std::string_view batch_id, int64_t number);
std::string supply_draft_id(std::string_view batch_id, int64_t number);

// A JSON array of strings, blanks allowed around it; anything else fails with the reader's text.
common::Result<std::vector<std::string>> parse_string_list(std::string_view json);
// The compact JSON array of the texts, in order.
std::string string_list_json(const std::vector<std::string>& list);

// Strict readers: the first column that does not convert ends the call with its error.
common::Result<std::optional<records::SmartBatch>> get_batch(common::sql::Connection& conn,
                                                             const std::string& batch_id);
// Every batch neither confirmed nor discarded, last changed first.
common::Result<std::vector<records::SmartBatch>> list_active_batches(common::sql::Connection& conn);
// In file and page order.
common::Result<std::vector<records::SmartPageCandidate>> list_batch_candidates(common::sql::Connection& conn,
                                                                               const std::string& batch_id);
common::Result<std::vector<records::SmartDocumentDraft>> list_document_drafts(common::sql::Connection& conn,
                                                                              const std::string& batch_id);
common::Result<std::vector<records::SmartSupplyDraft>> list_supply_drafts(common::sql::Connection& conn,
                                                                          const std::string& batch_id);
// The batch with its drafts and candidates; "Batch not found: {id}" when there is no such batch.
common::Result<records::SmartBatchComposition> load_batch_composition(common::sql::Connection& conn,
                                                                      const std::string& batch_id);

// Forgiving readers of a prepared, bound statement: rows that do not convert are skipped, and a
// failing step ends the read with what was gathered. They never fail.
std::vector<records::SmartPageCandidate> collect_candidate_rows(common::sql::Statement& rows);
std::vector<std::string> collect_candidate_stored_paths(common::sql::Statement& rows);

common::Result<int64_t> read_candidate_count_row(common::sql::Connection& conn, const std::string& batch_id);

// Writers; an id without a row succeeds and changes nothing. Both set updated_at (to now, or to
// the time the caller's change is stamped with).
common::Status set_batch_status(common::sql::Connection& conn, const std::string& batch_id, const std::string& status,
                                const std::optional<std::string>& at = std::nullopt);
common::Status save_batch_document_kind(common::sql::Connection& conn, const std::string& batch_id,
                                        const std::string& document_kind, std::optional<double> confidence,
                                        const std::vector<std::string>& reason_codes,
                                        std::optional<int32_t> source_page_count);

}  // namespace smart
