/*
 * Normalises a page recognition before writing it as JSON to a page candidate row or a document
 * draft row, and parses a batch's stored candidate JSON back into a map keyed by candidate id.
 * Saving a candidate also copies the normalised page role and confidence into their own columns.
 */
#include "core/smart/smart_recognition_store.hpp"

#include "core/records/recognition_json.hpp"
#include "core/smart/smart_normalization.hpp"

namespace smart {

std::unordered_map<std::string, records::PageRecognition> collect_candidate_recognitions(
    const std::vector<records::SmartPageCandidate>& candidates) {
  std::unordered_map<std::string, records::PageRecognition> out;
  for (const auto& c : candidates) {
    if (!c.recognition_json) continue;
    auto parsed = records::page_recognition_from_json(*c.recognition_json);
    // A candidate whose text fails to parse still gets an entry, holding a default recognition, so
    // it stays apart from candidates with no stored text.
    out[c.id] = parsed ? std::move(*parsed) : records::PageRecognition{};
  }
  return out;
}

common::Status save_candidate_recognition(common::sql::Connection& conn, const std::string& candidate_id,
                                          const records::PageRecognition& recognition) {
  // The role and confidence columns are bound from this same normalised copy that is serialised,
  // so column and JSON agree.
  records::PageRecognition normalized = normalize_recognition(recognition);
  std::string stored = records::serialize_page_recognition(normalized);
  // Kept prepared: a batch run stores one recognition per page, hundreds in a row.
  auto st =
      conn.cached("UPDATE smart_page_candidates SET recognition_json=?1, page_role=?2, confidence=?3 WHERE id=?4");
  if (!st) return common::fail(st.error());
  if (auto b = (*st)->bind_all(stored, normalized.page_role, normalized.confidence, candidate_id); !b) return b;
  return (*st)->run();
}

common::Status update_document_draft_metadata(common::sql::Connection& conn, const std::string& draft_id,
                                              const records::PageRecognition& recognition) {
  std::string stored = records::serialize_page_recognition(normalize_recognition(recognition));
  return common::sql::execute(conn, "UPDATE smart_document_drafts SET metadata_json=?1 WHERE id=?2", stored, draft_id);
}

}  // namespace smart
