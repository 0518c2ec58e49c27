#pragma once
// The fields of the export records, one table per record: a field's key is its JSON key and its
// sheet header, beside the sheet column's width. A field may be in the JSON only (a supply's
// nested documents) or in the sheet only (a supply's document count; a supply document's row
// repeats its supply's id, external id and folder). Both files write the fields in table order.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/export/export_content.hpp"

namespace project_export::fields {

enum class In { Both, Json, Sheet };

// A text of the record a row belongs to (a supply document's supply).
template <class Owner>
struct OwnerText {
  std::string Owner::*member;
};

// What a field holds, and so how each file writes it: a text, an optional text (the sheet leaves
// absent or blank texts empty), the files (an array; one cell of lines), a whole number, an
// optional number (the JSON float rule; the sheet leaves non-finite ones empty), or a supply's
// documents (a nested array; the sheet gives their number).
template <class R, class Owner>
using Member = std::variant<std::string R::*, OptText R::*, std::vector<std::string> R::*, int32_t R::*,
                            std::optional<double> R::*, std::vector<ExportSupplyDocument> R::*, OwnerText<Owner>>;

template <class R, class Owner = R>
struct Field {
  std::string_view key;
  Member<R, Owner> member;
  double width = 0;  // of the sheet column
  In in = In::Both;
};

template <class R, class Owner = R>
using Fields = std::span<const Field<R, Owner>>;

using SupplyDoc = ExportSupplyDocument;
using Supply = ExportSupply;
using Item = ExportSectionItem;
using Working = ExportWorkingItem;

inline constexpr Field<SupplyDoc, Supply> kSupplyDocument[] = {
    {"quobel_supply_id", OwnerText<Supply>{&Supply::quobel_supply_id}, 18, In::Sheet},
    {"external_id", OwnerText<Supply>{&Supply::external_id}, 14, In::Sheet},
    {"quobel_id", &SupplyDoc::quobel_id, 16},
    {"folder_path", OwnerText<Supply>{&Supply::folder_path}, 42, In::Sheet},
    {"files", &SupplyDoc::files, 54},
    {"document_type", &SupplyDoc::document_type, 24},
    {"document_number", &SupplyDoc::document_number, 24},
    {"document_date", &SupplyDoc::document_date, 16},
    {"document_date_to", &SupplyDoc::document_date_to, 16},
    {"pages_count", &SupplyDoc::pages_count, 12},
    {"organization", &SupplyDoc::organization, 30},
    {"manufacturer", &SupplyDoc::manufacturer, 30},
    {"batch_number", &SupplyDoc::batch_number, 22},
    {"gost_tu", &SupplyDoc::gost_tu, 28},
};

inline constexpr Field<Supply> kSupply[] = {
    {"quobel_supply_id", &Supply::quobel_supply_id, 18},
    {"external_id", &Supply::external_id, 14},
    {"folder_path", &Supply::folder_path, 42},
    {"material_name", &Supply::material_name, 34},
    {"category", &Supply::category, 18},
    {"received_date", &Supply::received_date, 16},
    {"volume", &Supply::volume, 12},
    {"unit", &Supply::unit, 10},
    {"supplier", &Supply::supplier, 28},
    {"note", &Supply::note, 32},
    {"documents", &Supply::documents, 0, In::Json},
    {"documents_count", &Supply::documents, 16, In::Sheet},
};

inline constexpr Field<Item> kSectionItem[] = {
    {"quobel_id", &Item::quobel_id, 16},
    {"group_id", &Item::group_id, 16},
    {"external_id", &Item::external_id, 14},
    {"folder_path", &Item::folder_path, 42},
    {"files", &Item::files, 54},
    {"document_type", &Item::document_type, 24},
    {"document_number", &Item::document_number, 24},
    {"document_title", &Item::document_title, 34},
    {"document_date", &Item::document_date, 16},
    {"organization", &Item::organization, 30},
    {"pages_count", &Item::pages_count, 12},
};

inline constexpr Field<Working> kWorkingItem[] = {
    {"quobel_id", &Working::quobel_id, 16},
    {"group_id", &Working::group_id, 16},
    {"external_id", &Working::external_id, 14},
    {"folder_path", &Working::folder_path, 42},
    {"files", &Working::files, 54},
    {"cipher", &Working::cipher, 28},
    {"sheet_title", &Working::sheet_title, 42},
    {"sheet_number", &Working::sheet_number, 14},
    {"revision", &Working::revision, 12},
    {"production_date", &Working::production_date, 18},
    {"pages_count", &Working::pages_count, 12},
};

}  // namespace project_export::fields
