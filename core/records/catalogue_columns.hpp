#pragma once
// The catalogue records' SQL columns: each table gives the SELECT list, the INSERT list and the
// row reader of its record (common/sql_columns.hpp), in the order the rows are read.
#include <iterator>

#include "common/sql_columns.hpp"
#include "core/records/catalogue.hpp"

namespace records::columns {

using common::sql::Column;

// A whole document row.
inline constexpr Column<Document> kDocument[] = {
    {"id", &Document::id},
    {"group_id", &Document::group_id},
    {"doc_type", &Document::doc_type},
    {"doc_number", &Document::doc_number},
    {"doc_date_from", &Document::doc_date_from},
    {"doc_date_to", &Document::doc_date_to},
    {"manufacturer", &Document::manufacturer},
    {"ocr_confidence", &Document::ocr_confidence},
    {"ocr_raw", &Document::ocr_raw},
    {"status", &Document::status},
    {"page_count", &Document::page_count},
    {"original_name", &Document::original_name},
    {"created_at", &Document::created_at},
    {"updated_at", &Document::updated_at},
    {"material_name", &Document::material_name},
    {"organization", &Document::organization},
    {"batch_number", &Document::batch_number},
    {"gost_tu", &Document::gost_tu},
    {"sheet_number", &Document::sheet_number},
    {"revision_number", &Document::revision_number},
    {"sort_order", &Document::sort_order},
};

// A whole page row.
inline constexpr Column<DocumentPage> kPage[] = {
    {"id", &DocumentPage::id},
    {"document_id", &DocumentPage::document_id},
    {"page_num", &DocumentPage::page_num},
    {"filename", &DocumentPage::filename},
    {"stored_path", &DocumentPage::stored_path},
    {"is_pdf", &DocumentPage::is_pdf},
    {"file_size", &DocumentPage::file_size},
    {"created_at", &DocumentPage::created_at},
    {"rotation", &DocumentPage::rotation},
};

// What saving a new page writes: the whole row but its rotation, which a new page has not yet.
static_assert(kPage[std::size(kPage) - 1].name == "rotation");
inline constexpr common::sql::Columns<DocumentPage> kNewPage =
    common::sql::Columns<DocumentPage>(kPage).first(std::size(kPage) - 1);

// A whole group row; the listing reads doc_count between unit and created_at.
inline constexpr Column<Group> kGroup[] = {
    {"id", &Group::id},
    {"section_id", &Group::section_id},
    {"name", &Group::name},
    {"is_incoming", &Group::is_incoming},
    {"folder_path", &Group::folder_path},
    {"supplier", &Group::supplier},
    {"note", &Group::note},
    {"material_category", &Group::material_category},
    {"material_subtype", &Group::material_subtype},
    {"organization", &Group::organization},
    {"received_date", &Group::received_date},
    {"volume", &Group::volume},
    {"unit", &Group::unit},
    {"created_at", &Group::created_at},
    {"updated_at", &Group::updated_at},
};

inline constexpr Column<Section> kSection[] = {
    {"id", &Section::id},
    {"name", &Section::name},
    {"sort_order", &Section::sort_order},
};

}  // namespace records::columns
