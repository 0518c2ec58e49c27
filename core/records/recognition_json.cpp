/*
 * Declares the field tables of the recognition records and publishes them as table::Record
 * constants; the strict stored-text reader walks kPageRecognition as well. PageRecognition and
 * PageMetadata share one field list under two record names. The preflight response's nested
 * metadata is a Custom field with its own reader, writer and value builder. Every public function
 * forwards to the shared table helpers, where table order is both the written key order and the
 * positional order for array input.
 */
#include "core/records/recognition_json.hpp"

#include "core/records/recognition_tables_private.hpp"

namespace records {

namespace table {

namespace {

using table::Field;

// The page's recognition, as stored and as the service replies (PageMetadata).
using PG = PageRecognition;
// 19 fields: an array-form value fills page_role from element 0 through warnings at element 18,
// and match_page_recognition_field answers 19 for an unknown key.
const Field<PG> kPageRecognitionFields[] = {
    {"page_role", &PG::page_role},
    {"document_type", &PG::document_type},
    {"document_number", &PG::document_number},
    {"document_date_from", &PG::document_date_from},
    {"document_date_to", &PG::document_date_to},
    {"material_name", &PG::material_name},
    {"issuer_organization", &PG::issuer_organization},
    {"manufacturer", &PG::manufacturer},
    {"customer", &PG::customer},
    {"batch_number", &PG::batch_number},
    {"gost_tu", &PG::gost_tu},
    {"sheet_number", &PG::sheet_number},
    {"revision_number", &PG::revision_number},
    {"page_number_hint", &PG::page_number_hint},
    {"is_continuation", &PG::is_continuation},
    {"is_appendix", &PG::is_appendix},
    {"rotation", &PG::rotation},
    {"confidence", &PG::confidence},
    {"warnings", &PG::warnings},
};

using DM = DocumentMetadata;
// document_date stands beside the from/to pair, and each is read and written on its own.
const Field<DM> kDocumentMetadataFields[] = {
    {"document_type", &DM::document_type},
    {"document_number", &DM::document_number},
    {"document_date", &DM::document_date},
    {"document_date_from", &DM::document_date_from},
    {"document_date_to", &DM::document_date_to},
    {"material_name", &DM::material_name},
    {"issuer_organization", &DM::issuer_organization},
    {"customer", &DM::customer},
    {"sheet_number", &DM::sheet_number},
    {"revision_number", &DM::revision_number},
};

using PM = DocumentPreflightMetadata;
const Field<PM> kPreflightMetadataFields[] = {
    {"document_type", &PM::document_type},
    {"document_number", &PM::document_number},
    {"document_date_from", &PM::document_date_from},
    {"document_date_to", &PM::document_date_to},
    {"material_name", &PM::material_name},
    {"issuer_organization", &PM::issuer_organization},
    {"manufacturer", &PM::manufacturer},
    {"customer", &PM::customer},
    {"batch_number", &PM::batch_number},
    {"gost_tu", &PM::gost_tu},
    {"sheet_number", &PM::sheet_number},
    {"revision_number", &PM::revision_number},
};

using PR = DocumentPreflightResponse;
const table::Custom<PR> kNestedPreflightMetadata{
    [](const Json& v, PR& into) -> common::Status {
      // Null means absent metadata; anything else must read as a DocumentPreflightMetadata, whose
      // error text is passed up unchanged.
      auto metadata = optional_document_preflight_metadata_from_value(v);
      if (!metadata) return common::fail(std::move(metadata.error()));
      into.metadata = std::move(*metadata);
      return {};
    },
    [](common::JsonWriter& out, const PR& from) {
      // Writes the nested record in place, or null when it is absent, so the key is always
      // present.
      if (from.metadata) table::write_record(kDocumentPreflightMetadata, *from.metadata, out);
      else out.null();
    },
    [](const PR& from) -> Json {
      // The in-memory value form follows the same rule, using null for absent metadata.
      return from.metadata ? table::record_to_value(kDocumentPreflightMetadata, *from.metadata) : Json(nullptr);
    },
    true,
};

// clang-format off
const Field<PR> kPreflightResponseFields[] = {
    {"classification", &PR::classification},
    {"confidence", &PR::confidence},
    {"page_count", &PR::page_count},
    {"title", &PR::title},
    {"metadata", kNestedPreflightMetadata},
    {"warnings", &PR::warnings, true},
    {"reason_codes", &PR::reason_codes, true},
    {"raw_response", &PR::raw_response},
};
// clang-format on

}  // namespace

// Both names use kPageRecognitionFields. Only the record name differs, and error texts put that
// name after "struct", as the strict reader's invalid-type message does.
const table::Record<PageRecognition> kPageRecognition{"PageRecognition", kPageRecognitionFields};
const table::Record<PageMetadata> kPageMetadata{"PageMetadata", kPageRecognitionFields};
const table::Record<DocumentMetadata> kDocumentMetadata{"DocumentMetadata", kDocumentMetadataFields};
const table::Record<DocumentPreflightMetadata> kDocumentPreflightMetadata{"DocumentPreflightMetadata",
                                                                          kPreflightMetadataFields};
const table::Record<DocumentPreflightResponse> kDocumentPreflightResponse{"DocumentPreflightResponse",
                                                                          kPreflightResponseFields};

}  // namespace table

using namespace table;

std::size_t match_page_recognition_field(std::string_view key) { return table::match_field(kPageRecognition, key); }
common::Result<PageRecognition> page_recognition_from_value(const nlohmann::json& value) {
  return table::read_record(kPageRecognition, value);
}
void serialize_page_recognition(const PageRecognition& recognition, common::JsonWriter& out) {
  table::write_record(kPageRecognition, recognition, out);
}
// Returns the compact text of one recognition; the overload above appends it to a writer already
// in use.
std::string serialize_page_recognition(const PageRecognition& recognition) {
  return table::record_to_json(kPageRecognition, recognition);
}
// Builds an nlohmann value rather than text, so the recognition can be embedded in a larger value.
nlohmann::json page_recognition_to_value(const PageRecognition& recognition) {
  return table::record_to_value(kPageRecognition, recognition);
}

std::size_t match_page_metadata_field(std::string_view key) { return table::match_field(kPageMetadata, key); }
common::Result<PageMetadata> page_metadata_from_value(const nlohmann::json& value) {
  return table::read_record(kPageMetadata, value);
}
void serialize_page_metadata(const PageMetadata& metadata, common::JsonWriter& out) {
  table::write_record(kPageMetadata, metadata, out);
}

std::size_t match_document_metadata_field(std::string_view key) { return table::match_field(kDocumentMetadata, key); }
common::Result<DocumentMetadata> document_metadata_from_value(const nlohmann::json& value) {
  return table::read_record(kDocumentMetadata, value);
}
void serialize_document_metadata(const DocumentMetadata& metadata, common::JsonWriter& out) {
  table::write_record(kDocumentMetadata, metadata, out);
}

std::size_t match_document_preflight_metadata_field(std::string_view key) {
  return table::match_field(kDocumentPreflightMetadata, key);
}
common::Result<DocumentPreflightMetadata> document_preflight_metadata_from_value(const nlohmann::json& value) {
  return table::read_record(kDocumentPreflightMetadata, value);
}
common::Result<std::optional<DocumentPreflightMetadata>> optional_document_preflight_metadata_from_value(
    const nlohmann::json& value) {
  // Null is a valid answer meaning no metadata; any other value must read as the full record.
  if (value.is_null()) return std::optional<DocumentPreflightMetadata>();
  auto metadata = document_preflight_metadata_from_value(value);
  if (!metadata) return common::fail(std::move(metadata.error()));
  return std::optional<DocumentPreflightMetadata>(std::move(*metadata));
}
std::size_t match_document_preflight_response_field(std::string_view key) {
  return table::match_field(kDocumentPreflightResponse, key);
}
// Read through kPreflightResponseFields, so metadata goes through kNestedPreflightMetadata and a
// missing warnings or reason_codes takes its flagged default.
common::Result<DocumentPreflightResponse> document_preflight_response_from_value(const nlohmann::json& value) {
  return table::read_record(kDocumentPreflightResponse, value);
}
void serialize_document_preflight_response(const DocumentPreflightResponse& response, common::JsonWriter& out) {
  table::write_record(kDocumentPreflightResponse, response, out);
}

}  // namespace records
