/*
 * Binds each catalogue record's JSON keys to its members in field tables and sends every public
 * writer and reader through the shared table helpers. A table's order is therefore both the key
 * order written and the index that match_*_field returns. The Document and Group tables are
 * checked against the field counts in the header, which callers treat as the no-match index.
 * list_to_json writes any list as one array of records.
 */
#include "core/records/catalogue_json.hpp"

#include "core/records/record_table.hpp"

namespace records {

namespace {

using table::Field;
using D = Document;
using G = Group;

// Key order differs from the SQL column order in catalogue_columns.hpp: here material_name through
// revision_number follow manufacturer, and sort_order comes before original_name, so "id" matches
// 0 and "updated_at" matches 20.
const Field<D> kDocumentFields[] = {
    {"id", &D::id},
    {"group_id", &D::group_id},
    {"doc_type", &D::doc_type},
    {"doc_number", &D::doc_number},
    {"doc_date_from", &D::doc_date_from},
    {"doc_date_to", &D::doc_date_to},
    {"manufacturer", &D::manufacturer},
    {"material_name", &D::material_name},
    {"organization", &D::organization},
    {"batch_number", &D::batch_number},
    {"gost_tu", &D::gost_tu},
    {"sheet_number", &D::sheet_number},
    {"revision_number", &D::revision_number},
    {"ocr_confidence", &D::ocr_confidence},
    {"ocr_raw", &D::ocr_raw},
    {"status", &D::status},
    {"page_count", &D::page_count},
    {"sort_order", &D::sort_order},
    {"original_name", &D::original_name},
    {"created_at", &D::created_at},
    {"updated_at", &D::updated_at},
};
const table::Record<D> kDocument{"Document", kDocumentFields};
// A field added here without raising kDocumentFieldCount, or the reverse, stops the build instead
// of shifting the no-match index.
static_assert(std::size(kDocumentFields) == kDocumentFieldCount);

// doc_count, the only Group field flagged true, is a listing count and is absent from the SQL
// group columns.
const Field<G> kGroupFields[] = {
    {"id", &G::id},
    {"section_id", &G::section_id},
    {"name", &G::name},
    {"is_incoming", &G::is_incoming},
    {"folder_path", &G::folder_path},
    {"supplier", &G::supplier},
    {"note", &G::note},
    {"material_category", &G::material_category},
    {"material_subtype", &G::material_subtype},
    {"organization", &G::organization},
    {"received_date", &G::received_date},
    {"volume", &G::volume},
    {"unit", &G::unit},
    {"doc_count", &G::doc_count, true},
    {"created_at", &G::created_at},
    {"updated_at", &G::updated_at},
};
const table::Record<G> kGroup{"Group", kGroupFields};
static_assert(std::size(kGroupFields) == kGroupFieldCount);

const Field<Section> kSectionFields[] = {
    {"id", &Section::id},
    {"name", &Section::name},
    {"sort_order", &Section::sort_order},
};
// Section has no count check, since it is only written.
const table::Record<Section> kSection{"Section", kSectionFields};

using P = DocumentPage;
// rotation comes before created_at here, but it is last in the SQL page columns, where new pages
// leave it out.
const Field<P> kPageFields[] = {
    {"id", &P::id},
    {"document_id", &P::document_id},
    {"page_num", &P::page_num},
    {"filename", &P::filename},
    {"stored_path", &P::stored_path},
    {"is_pdf", &P::is_pdf},
    {"file_size", &P::file_size},
    {"rotation", &P::rotation},
    {"created_at", &P::created_at},
};
const table::Record<P> kPage{"DocumentPage", kPageFields};

template <class R>
std::string list_to_json(const table::Record<R>& record, const std::vector<R>& list) {
  common::JsonWriter out;
  out.begin_array();
  for (const auto& item : list) {
    // Records are appended in turn, and the reservation below happens once, after the first. With
    // a first record of 200 bytes (opening bracket included) and 1000 items, that is 200 × (1000 +
    // 250) + 64 = 250064 bytes. A one-item list reserves nothing.
    table::write_record(record, item, out);
    // Thousands of rows: room for all of them as large as the first, with some to spare.
    if (&item == list.data() && list.size() > 1) out.reserve(out.str().size() * (list.size() + list.size() / 4) + 64);
  }
  out.end_array();
  return out.take();
}

}  // namespace

void serialize_document(const Document& document, common::JsonWriter& out) {
  table::write_record(kDocument, document, out);
}
std::string document_to_json(const Document& document) { return table::record_to_json(kDocument, document); }
std::string documents_to_json(const std::vector<Document>& documents) { return list_to_json(kDocument, documents); }
std::size_t match_document_field(std::string_view key) { return table::match_field(kDocument, key); }
common::Result<Document> document_from_value(const nlohmann::json& value) {
  return table::read_record(kDocument, value);
}

// The Group readers and writers mirror the Document ones; only Section and DocumentPage have no
// reader.
void serialize_group(const Group& group, common::JsonWriter& out) { table::write_record(kGroup, group, out); }
std::string group_to_json(const Group& group) { return table::record_to_json(kGroup, group); }
std::string groups_to_json(const std::vector<Group>& groups) { return list_to_json(kGroup, groups); }
std::size_t match_group_field(std::string_view key) { return table::match_field(kGroup, key); }
common::Result<Group> group_from_value(const nlohmann::json& value) { return table::read_record(kGroup, value); }

void serialize_section(const Section& section, common::JsonWriter& out) { table::write_record(kSection, section, out); }
std::string sections_to_json(const std::vector<Section>& sections) { return list_to_json(kSection, sections); }
void serialize_document_page(const DocumentPage& page, common::JsonWriter& out) {
  table::write_record(kPage, page, out);
}
std::string document_pages_to_json(const std::vector<DocumentPage>& pages) { return list_to_json(kPage, pages); }

}  // namespace records
