#pragma once
// The export snapshot: the settled part of the catalogue (confirmed groups with a folder, verified
// documents) as export.json and export.xlsx present it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"

namespace project_export {

using records::OptText;

inline constexpr std::string_view kExportFormat = "zt_quobel_export_v1";
inline constexpr std::string_view kSchemesSection = "1_Схемы";
inline constexpr std::string_view kProtocolsSection = "2_Протоколы";
using records::kMaterialsSection;
inline constexpr std::string_view kWorkingSection = "4_Рабочая документация";

struct ExportSupplyDocument {
  std::string quobel_id;
  std::vector<std::string> files;
  OptText document_type;
  OptText document_number;
  OptText document_date;
  OptText document_date_to;
  int32_t pages_count = 0;
  OptText organization;
  OptText manufacturer;
  OptText batch_number;
  OptText gost_tu;
};

struct ExportSupply {
  std::string quobel_supply_id;
  std::string external_id;
  std::string folder_path;
  std::string material_name;
  OptText category;
  OptText received_date;
  std::optional<double> volume;
  OptText unit;
  OptText supplier;
  OptText note;
  std::vector<ExportSupplyDocument> documents;
};

struct ExportSectionItem {
  std::string quobel_id;
  std::string group_id;
  std::string external_id;
  std::string folder_path;
  std::vector<std::string> files;
  OptText document_type;
  OptText document_number;
  std::string document_title;
  OptText document_date;
  OptText organization;
  int32_t pages_count = 0;
};

struct ExportWorkingItem {
  std::string quobel_id;
  std::string group_id;
  std::string external_id;
  std::string folder_path;
  std::vector<std::string> files;
  OptText cipher;
  std::string sheet_title;
  OptText sheet_number;
  OptText revision;
  OptText production_date;
  int32_t pages_count = 0;
};

struct ExportRoot {
  std::string format{kExportFormat};
  std::string generated_at;
  std::vector<ExportSupply> supplies;
  std::vector<ExportSectionItem> schemes;
  std::vector<ExportSectionItem> protocols;
  std::vector<ExportWorkingItem> working_documentation;
};

// The three catalogue reads the snapshot is made of; each answers its rows or the read's error text.
struct CatalogueReads {
  // Groups of a section with their document counts, ordered by name (byte order).
  std::function<common::Result<std::vector<records::Group>>(const std::string& section_id)> groups;
  // Documents of a group, all statuses, by sort_order then id.
  std::function<common::Result<std::vector<records::Document>>(const std::string& group_id)> documents;
  // Pages of a document by page number.
  std::function<common::Result<std::vector<records::DocumentPage>>(const std::string& document_id)> pages;
};

// Rules shared by both files.
bool is_exported_group(const records::Group& group);          // confirmed, with a non-blank folder
std::string external_id_of(std::string_view trimmed_folder);  // last "/" piece, trimmed, else the path
std::string item_title(const records::Document& doc, const records::Group& group);
std::string supply_material_name(const std::vector<records::Document>& kept, const records::Group& group);

// Builds the snapshot from the reads; the first failed read ends it with that read's text.
common::Result<ExportRoot> build_export_root(const CatalogueReads& reads, std::string generated_at);
common::Result<std::vector<ExportSectionItem>> collect_section_items(const CatalogueReads& reads,
                                                                     const std::string& section_id);

// The snapshot of the project database behind `conn`, read inside one read transaction so that a
// change committed meanwhile is seen by all reads or by none. `generated_at` is the current UTC time.
common::Result<ExportRoot> collect_export_data(common::sql::Connection& conn);
// The same over other reads of that connection (tests watch or disturb the reads through it).
common::Result<ExportRoot> collect_export_data(common::sql::Connection& conn, const CatalogueReads& reads);

}  // namespace project_export
