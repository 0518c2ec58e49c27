#include "core/export/export_files.hpp"

#include <exception>

#include "common/side_worker.hpp"
#include "core/export/catalogue_reads_private.hpp"
#include "core/export/export_json.hpp"
#include "core/export/export_xlsx.hpp"
#include "core/export/file_replace_private.hpp"

namespace project_export {

namespace {

common::Status replace_json_caught(const ExportRoot& root, const std::filesystem::path& target) {
  try {
    return replace_export_json(root, target);
  } catch (const std::exception& e) {
    return common::fail(e.what());
  }
}

}  // namespace

ExportOutcome write_export_files(common::sql::Connection& conn, const std::filesystem::path& json_target,
                                 const std::filesystem::path& xlsx_target) {
  return write_export_files(conn, store_reads(conn), json_target, xlsx_target);
}

ExportOutcome write_export_files(common::sql::Connection& conn, const CatalogueReads& reads,
                                 const std::filesystem::path& json_target, const std::filesystem::path& xlsx_target) {
  // Always the JSON target's lock first: a run of one file alone takes only its own, so no two
  // runs can wait for each other.
  auto json_lock = lock_export_target(json_target);
  auto xlsx_lock = lock_export_target(xlsx_target);
  auto root = collect_export_data(conn, reads);
  if (!root) return {common::fail(root.error()), common::fail(root.error())};
  ExportOutcome outcome;
  // The JSON file is made and replaced on a thread of its own while the workbook is filled and
  // compressed here; the workbook's flush and rename wait for the JSON file's, so the files change
  // on the disk in the same order as when written one after the other.
  common::SideWorker json_side;
  json_side.start([&] { outcome.json = replace_json_caught(*root, json_target); });
  common::Status saved;
  try {
    saved = save_export_xlsx_temp(*root, xlsx_target);
  } catch (const std::exception& e) {
    saved = common::fail(e.what());
  }
  json_side.wait();
  outcome.xlsx = saved ? commit_export_xlsx_temp(xlsx_target) : saved;
  return outcome;
}

}  // namespace project_export
