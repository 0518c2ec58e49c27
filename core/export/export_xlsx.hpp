#pragma once
// export.xlsx: the snapshot as five flat sheets (supplies, supply documents, schemes, protocols,
// working documentation). The workbook writer's headers stay inside the .cpp.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/export/export_content.hpp"

namespace project_export {

// The files cell: entries joined by single line feeds.
std::string join_lines(const std::vector<std::string>& lines);
// An optional text cell: absent, empty or blank gives no cell; otherwise the trimmed text.
std::optional<std::string> optional_cell_text(const OptText& text);

// Fills a workbook with the snapshot and saves it at `path` (created or truncated). On the first
// writer error nothing is saved and the writer's message is returned.
common::Status save_export_workbook(const ExportRoot& root, const std::filesystem::path& path);

// Builds a fresh snapshot on `conn` and replaces `target` through "<target>.tmp.xlsx". Errors: the
// failed read's text, the writer's message or the file system's text; the previous file then stays.
common::Status write_export_xlsx(common::sql::Connection& conn, const std::filesystem::path& target);

// Replaces `target` through "<target>.tmp.xlsx" with the snapshot given; the caller holds the
// target's lock (lock_export_target). Errors: the writer's message or the file system's text.
common::Status replace_export_xlsx(const ExportRoot& root, const std::filesystem::path& target);
// Its two steps: the workbook saved at the temporary name (the writer's message on failure), then
// that file flushed and renamed onto the target (the file system's text).
common::Status save_export_xlsx_temp(const ExportRoot& root, const std::filesystem::path& target);
common::Status commit_export_xlsx_temp(const std::filesystem::path& target);

}  // namespace project_export
