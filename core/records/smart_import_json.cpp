/*
 * Writes the smart-import records as compact JSON. Each record type is paired with a field table
 * that goes to the shared table writer, so the order of entries in a table is the order of keys in
 * the output. The composition writer builds its outer object by hand and nests the supply,
 * document and candidate arrays, written through the same tables. Single records and lists share
 * one writer per type, so a list is always an array of the same objects a single call writes.
 */
#include "core/records/smart_import_json.hpp"

#include "core/records/record_table.hpp"

namespace records {

namespace {

using table::Field;

using C = SmartPageCandidate;
// A member missing from this table never reaches the JSON. No entry sets has_default, and in this
// file the tables are only written, never read.
const Field<C> kCandidateFields[] = {
    {"id", &C::id},
    {"batch_id", &C::batch_id},
    {"source_file_name", &C::source_file_name},
    {"source_file_index", &C::source_file_index},
    {"source_page_num", &C::source_page_num},
    {"stored_path", &C::stored_path},
    {"is_pdf", &C::is_pdf},
    {"file_size", &C::file_size},
    {"recognition_json", &C::recognition_json},
    {"page_role", &C::page_role},
    {"confidence", &C::confidence},
    {"created_at", &C::created_at},
};
// The record name shows only in read errors such as "struct SmartPageCandidate"; the writers here
// do not use it.
const table::Record<C> kCandidate{"SmartPageCandidate", kCandidateFields};

using B = SmartBatch;
const Field<B> kBatchFields[] = {
    {"id", &B::id},
    {"section_id", &B::section_id},
    {"status", &B::status},
    {"source_summary", &B::source_summary},
    {"document_kind", &B::document_kind},
    {"document_kind_confidence", &B::document_kind_confidence},
    {"document_kind_reason_codes", &B::document_kind_reason_codes},
    {"source_page_count", &B::source_page_count},
    {"created_at", &B::created_at},
    {"updated_at", &B::updated_at},
};
const table::Record<B> kBatch{"SmartBatch", kBatchFields};

using S = SmartSupplyDraft;
const Field<S> kSupplyFields[] = {
    {"id", &S::id},
    {"batch_id", &S::batch_id},
    {"document_draft_ids", &S::document_draft_ids},
    {"metadata_json", &S::metadata_json},
    {"confidence", &S::confidence},
    {"warnings", &S::warnings},
    {"sort_order", &S::sort_order},
};
const table::Record<S> kSupply{"SmartSupplyDraft", kSupplyFields};

using DD = SmartDocumentDraft;
const Field<DD> kDocumentDraftFields[] = {
    {"id", &DD::id},
    {"batch_id", &DD::batch_id},
    {"primary_page_candidate_id", &DD::primary_page_candidate_id},
    {"page_candidate_ids", &DD::page_candidate_ids},
    {"metadata_json", &DD::metadata_json},
    {"confidence", &DD::confidence},
    {"warnings", &DD::warnings},
    {"sort_order", &DD::sort_order},
};
const table::Record<DD> kDocumentDraft{"SmartDocumentDraft", kDocumentDraftFields};

using R = SmartBatchRecognitionResult;
const Field<R> kRecognitionResultFields[] = {
    {"batch_id", &R::batch_id},
    {"paused", &R::paused},
    {"recognized_count", &R::recognized_count},
    {"total", &R::total},
};
const table::Record<R> kRecognitionResult{"SmartBatchRecognitionResult", kRecognitionResultFields};

using U = UpdateCheckResult;
const Field<U> kUpdateCheckFields[] = {
    {"current_version", &U::current_version},
    {"latest_version", &U::latest_version},
    {"update_available", &U::update_available},
    {"download_url", &U::download_url},
};
const table::Record<U> kUpdateCheck{"UpdateCheckResult", kUpdateCheckFields};

// Each item becomes a full object through write_record, separated by the writer's own commas; an
// empty list gives "[]".
template <class T>
void write_list(const table::Record<T>& record, const std::vector<T>& list, common::JsonWriter& out) {
  out.begin_array();
  for (const auto& item : list) table::write_record(record, item, out);
  out.end_array();
}

// Writes the composition's id lists, which belong to no table, in the same form the table writer
// uses for string-list fields.
void write_texts(const std::vector<std::string>& texts, common::JsonWriter& out) {
  out.begin_array();
  for (const auto& text : texts) out.value(text);
  out.end_array();
}

}  // namespace

void serialize_smart_page_candidates(const std::vector<SmartPageCandidate>& candidates, common::JsonWriter& out) {
  write_list(kCandidate, candidates, out);
}
std::string smart_page_candidates_to_json(const std::vector<SmartPageCandidate>& candidates) {
  common::JsonWriter out;
  serialize_smart_page_candidates(candidates, out);
  return out.take();
}

void serialize_smart_batch(const SmartBatch& batch, common::JsonWriter& out) {
  table::write_record(kBatch, batch, out);
}
std::string smart_batch_to_json(const SmartBatch& batch) { return table::record_to_json(kBatch, batch); }
// With no batch the literal text "null" is returned, so callers can place the result anywhere a
// JSON value may stand.
std::string optional_smart_batch_to_json(const std::optional<SmartBatch>& batch) {
  return batch ? smart_batch_to_json(*batch) : "null";
}
std::string smart_batches_to_json(const std::vector<SmartBatch>& batches) {
  common::JsonWriter out;
  write_list(kBatch, batches, out);
  return out.take();
}

void serialize_smart_supply_draft(const SmartSupplyDraft& draft, common::JsonWriter& out) {
  table::write_record(kSupply, draft, out);
}
void serialize_smart_document_draft(const SmartDocumentDraft& draft, common::JsonWriter& out) {
  table::write_record(kDocumentDraft, draft, out);
}

// The key order is fixed by these calls rather than by a table, because the members are lists of
// nested records. Candidates go through serialize_smart_page_candidates so they match the
// candidates reply byte for byte.
void serialize_smart_batch_composition(const SmartBatchComposition& composition, common::JsonWriter& out) {
  out.begin_object();
  out.field("batch_id", composition.batch_id);
  out.field("section_id", composition.section_id);
  out.key("supplies");
  write_list(kSupply, composition.supplies, out);
  out.key("documents");
  write_list(kDocumentDraft, composition.documents, out);
  out.key("candidates");
  serialize_smart_page_candidates(composition.candidates, out);
  out.key("confirmed_group_ids");
  write_texts(composition.confirmed_group_ids, out);
  out.key("confirmed_document_ids");
  write_texts(composition.confirmed_document_ids, out);
  out.end_object();
}
std::string smart_batch_composition_to_json(const SmartBatchComposition& composition) {
  common::JsonWriter out;
  serialize_smart_batch_composition(composition, out);
  return out.take();
}

// recognized_count and total come from uint64_t fields and are written as unsigned integers.
std::string smart_batch_recognition_result_to_json(const SmartBatchRecognitionResult& result) {
  return table::record_to_json(kRecognitionResult, result);
}
std::string update_check_result_to_json(const UpdateCheckResult& result) {
  return table::record_to_json(kUpdateCheck, result);
}

}  // namespace records
