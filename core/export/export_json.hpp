#pragma once
// export.json: the snapshot as indented JSON with its format tag.
#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/export/export_content.hpp"

namespace project_export {

// The file's bytes: two-space indentation, keys in record order, null for absent values, "[]" for
// empty lists, no line feed after the final "}".
std::string export_json_text(const ExportRoot& root);

// Builds a fresh snapshot on `conn` and replaces `target` through "<target>.tmp". Errors: the
// failed read's text, or the file system's text; the previous file then stays as it was.
common::Status write_export_json(common::sql::Connection& conn, const std::filesystem::path& target);

// Replaces `target` through "<target>.tmp" with the snapshot given; the caller holds the target's
// lock (lock_export_target). Errors are the file system's texts.
common::Status replace_export_json(const ExportRoot& root, const std::filesystem::path& target);

}  // namespace project_export
