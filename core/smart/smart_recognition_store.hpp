#pragma once
// Storing a page recognition (a candidate's or a document draft's) in its normalised, stored form
// and reading a batch's back tolerantly.
#include <string>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/recognition.hpp"
#include "core/records/smart_import.hpp"

namespace smart {

// Candidate id -> recognition, for candidates that carry one; an unreadable stored text stands
// for the empty recognition.
std::unordered_map<std::string, records::PageRecognition> collect_candidate_recognitions(
    const std::vector<records::SmartPageCandidate>& candidates);

// Normalise and store; an id without a row succeeds and changes nothing.
common::Status save_candidate_recognition(common::sql::Connection& conn, const std::string& candidate_id,
                                          const records::PageRecognition& recognition);
common::Status update_document_draft_metadata(common::sql::Connection& conn, const std::string& draft_id,
                                              const records::PageRecognition& recognition);

}  // namespace smart
