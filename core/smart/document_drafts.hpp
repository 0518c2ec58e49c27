#pragma once
// Document drafts: a batch's recognised pages grouped into one draft per document found in the
// scans, each with its title page, the recognition that describes it and its warnings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/recognition.hpp"
#include "core/records/smart_import.hpp"

namespace smart {

using RecognitionMap = std::unordered_map<std::string, records::PageRecognition>;

inline constexpr std::string_view kWorkingDocumentationSection = "4_Рабочая документация";
inline constexpr std::string_view kNoTitlePageWarning = "Не найден титульный лист";

// Replaces every document draft of the batch by drafts built from its recognised pages, in file
// and page order, and gives them in sort order. A batch without recognised pages keeps its drafts
// and gives an empty list. Supply drafts are not touched.
common::Result<std::vector<records::SmartDocumentDraft>> compose_document_drafts(common::sql::Connection& conn,
                                                                                 const std::string& batch_id);

// Recomputes a draft from its own page list: title-like pages first, the primary page, and the
// metadata, confidence and warnings of its best-described page. Keeps id, batch and sort order.
void build_document_draft_from_pages(records::SmartDocumentDraft& draft, const RecognitionMap& recognitions);

// The draft row, as composition and draft editing write it.
common::Status insert_document_draft(common::sql::Connection& conn, const records::SmartDocumentDraft& draft,
                                     const std::string& batch_id, int32_t sort_order);

bool is_title_like_page(const records::PageRecognition& page);
bool is_continuation_like_page(const records::PageRecognition& page);
// Whether any of the ten metadata fields is present.
bool has_metadata_field(const records::PageRecognition& page);
// The document number trimmed, lower-cased and without white space: drafts of one document share it.
std::optional<std::string> document_number_key(const records::PageRecognition& page);

// The distinct appendix numbers a text names, in the order first seen.
std::vector<int32_t> appendix_numbers_in(std::string_view text);
// A warning that an appendix is missing, while the pages show that appendix.
bool is_resolved_appendix_warning(std::string_view warning, const std::vector<records::PageRecognition>& pages);
std::vector<std::string> filter_resolved_appendix_warnings(const std::vector<std::string>& warnings,
                                                           const std::vector<records::PageRecognition>& pages);

}  // namespace smart
