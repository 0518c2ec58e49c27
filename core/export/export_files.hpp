#pragma once
// An export run: export.json and export.xlsx written from one snapshot of the catalogue, read
// once, so the two files always show the same state and the catalogue is not read twice.
#include <filesystem>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/export/export_content.hpp"

namespace project_export {

// How each file went; a failed file keeps its previous content.
struct ExportOutcome {
  common::Status json;
  common::Status xlsx;
};

// Reads one snapshot on `conn`, then replaces export.json and then export.xlsx with it, as
// write_export_json and write_export_xlsx each do; the workbook is written whatever the JSON file's
// outcome. A failed read fails both with its text and leaves both files as they were. Holds both
// targets' locks from the read to the last rename.
ExportOutcome write_export_files(common::sql::Connection& conn, const std::filesystem::path& json_target,
                                 const std::filesystem::path& xlsx_target);
// The same over other reads of that connection (tests watch or disturb the reads through it).
ExportOutcome write_export_files(common::sql::Connection& conn, const CatalogueReads& reads,
                                 const std::filesystem::path& json_target, const std::filesystem::path& xlsx_target);

}  // namespace project_export
