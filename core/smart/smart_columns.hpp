/*
 * Column tables that tie each SQL column of batches, page candidates, document drafts and supply
 * drafts to a record field, in the order the store reads them. Plain fields map by member pointer;
 * list and confidence columns use CustomColumn, which pairs a reader with a binder. The templates
 * below build those pairs for a given member and nullability, so each table entry states how its
 * column is read and written.
 */
#pragma once
// The smart import records' SQL columns, in the order the store reads them. Lists are stored as
// JSON arrays of strings and read forgivingly (a value that is no such array reads as an empty
// list); the drafts' confidence is read forgivingly too (anything but a number is absent).
#include <optional>
#include <string>
#include <vector>

#include "common/sql_columns.hpp"
#include "core/records/smart_import.hpp"
#include "core/smart/smart_store.hpp"

namespace smart::smart_columns {

using common::sql::Column;
using common::sql::CustomColumn;
using records::SmartBatch;
using records::SmartDocumentDraft;
using records::SmartPageCandidate;
using records::SmartSupplyDraft;

// A list column; NULL reads as an empty list only where the column may hold one (`nullable`).
template <class R, std::vector<std::string> R::*member, bool nullable>
common::Status read_list(const common::sql::Statement& row, int col, R& into) {
  // Nullable columns go through opt_text, so a NULL becomes no text; the others go through text,
  // whose error is passed back unchanged.
  std::optional<std::string> text;
  if constexpr (nullable) {
    auto value = row.opt_text(col);
    if (!value) return common::fail(value.error());
    text = std::move(*value);
  } else {
    auto value = row.text(col);
    if (!value) return common::fail(value.error());
    text = std::move(*value);
  }
  (into.*member).clear();
  if (text)
    if (auto list = parse_string_list(*text)) into.*member = std::move(*list);
  return {};
}

template <class R, std::vector<std::string> R::*member, bool nullable>
common::Status bind_list(common::sql::Statement& st, int index, const R& from) {
  // An empty list in a nullable column is stored as NULL, which reads back as an empty list; a
  // non-nullable column always gets JSON text, even for an empty list.
  if (nullable && (from.*member).empty()) return st.bind_null(index);
  return st.bind(index, string_list_json(from.*member));
}

// One reader and one binder per member and nullability, usable as a column entry.
template <class R, std::vector<std::string> R::*member, bool nullable>
inline constexpr CustomColumn<R> kList{&read_list<R, member, nullable>, &bind_list<R, member, nullable>};

template <class R, std::optional<double> R::*member>
common::Status read_forgiving_number(const common::sql::Statement& row, int col, R& into) {
  const auto type = row.column_type(col);
  // Reset first: a NULL, text or blob value leaves the confidence absent instead of failing the
  // row; e.g. the text "0.9" reads as no confidence.
  into.*member = std::nullopt;
  if (type == common::sql::Type::Integer || type == common::sql::Type::Real)
    if (auto v = row.f64(col)) into.*member = *v;
  return {};
}

template <class R, std::optional<double> R::*member>
common::Status bind_number(common::sql::Statement& st, int index, const R& from) {
  return st.bind(index, from.*member);
}

template <class R, std::optional<double> R::*member>
inline constexpr CustomColumn<R> kForgivingNumber{&read_forgiving_number<R, member>, &bind_number<R, member>};

// The reason codes are a nullable list, so an empty one is NULL in the table.
inline constexpr Column<SmartBatch> kBatch[] = {
    {"id", &SmartBatch::id},
    {"section_id", &SmartBatch::section_id},
    {"status", &SmartBatch::status},
    {"source_summary", &SmartBatch::source_summary},
    {"document_kind", &SmartBatch::document_kind},
    {"document_kind_confidence", &SmartBatch::document_kind_confidence},
    {"document_kind_reason_codes_json", kList<SmartBatch, &SmartBatch::document_kind_reason_codes, true>},
    {"source_page_count", &SmartBatch::source_page_count},
    {"created_at", &SmartBatch::created_at},
    {"updated_at", &SmartBatch::updated_at},
};

inline constexpr Column<SmartPageCandidate> kCandidate[] = {
    {"id", &SmartPageCandidate::id},
    {"batch_id", &SmartPageCandidate::batch_id},
    {"source_file_name", &SmartPageCandidate::source_file_name},
    {"source_file_index", &SmartPageCandidate::source_file_index},
    {"source_page_num", &SmartPageCandidate::source_page_num},
    {"stored_path", &SmartPageCandidate::stored_path},
    {"is_pdf", &SmartPageCandidate::is_pdf},
    {"file_size", &SmartPageCandidate::file_size},
    {"recognition_json", &SmartPageCandidate::recognition_json},
    {"page_role", &SmartPageCandidate::page_role},
    {"confidence", &SmartPageCandidate::confidence},
    {"created_at", &SmartPageCandidate::created_at},
};

// Page ids are a non-nullable list and warnings a nullable one; the confidence is read
// forgivingly.
inline constexpr Column<SmartDocumentDraft> kDocumentDraft[] = {
    {"id", &SmartDocumentDraft::id},
    {"batch_id", &SmartDocumentDraft::batch_id},
    {"primary_page_candidate_id", &SmartDocumentDraft::primary_page_candidate_id},
    {"page_candidate_ids_json", kList<SmartDocumentDraft, &SmartDocumentDraft::page_candidate_ids, false>},
    {"metadata_json", &SmartDocumentDraft::metadata_json},
    {"confidence", kForgivingNumber<SmartDocumentDraft, &SmartDocumentDraft::confidence>},
    {"warnings_json", kList<SmartDocumentDraft, &SmartDocumentDraft::warnings, true>},
    {"sort_order", &SmartDocumentDraft::sort_order},
};

// Same pattern as document drafts: draft ids non-nullable, warnings nullable, confidence
// forgiving.
inline constexpr Column<SmartSupplyDraft> kSupplyDraft[] = {
    {"id", &SmartSupplyDraft::id},
    {"batch_id", &SmartSupplyDraft::batch_id},
    {"document_draft_ids_json", kList<SmartSupplyDraft, &SmartSupplyDraft::document_draft_ids, false>},
    {"metadata_json", &SmartSupplyDraft::metadata_json},
    {"confidence", kForgivingNumber<SmartSupplyDraft, &SmartSupplyDraft::confidence>},
    {"warnings_json", kList<SmartSupplyDraft, &SmartSupplyDraft::warnings, true>},
    {"sort_order", &SmartSupplyDraft::sort_order},
};

}  // namespace smart::smart_columns
