#include "core/smart/batch_discard.hpp"

#include "common/fs.hpp"
#include "core/operations/file_transaction.hpp"
#include "core/project/containment.hpp"
#include "core/project/project_paths.hpp"
#include "core/smart/smart_split.hpp"
#include "core/smart/smart_store.hpp"

namespace smart {

namespace fs = std::filesystem;
using common::fail;
using common::Status;
using common::sql::Connection;

Status discard_batch(Connection& conn, const fs::path& root, const std::string& batch_id) {
  // The status is read and the rows go under the write lock before any file is touched. A
  // confirmation holds that lock while it copies the batch's files: the discard then waits and
  // finds the batch filed, or it ends the batch first and the confirmation finds it discarded.
  // Either way neither takes the other's files from under it.
  // No record: what a kill after the commit leaves in the working folder belongs to a discarded
  // batch, and the next open removes it (remove_unrecorded_batch_folders).
  operations::FileTransaction files(root, operations::FileTransaction::RecordFlush::Never);
  return files.run(conn, [&]() -> Status {
    auto batch = get_batch(conn, batch_id);
    if (!batch) return fail(batch.error());
    if (!*batch) return fail("Batch not found: " + batch_id);
    if ((*batch)->status == "confirmed") return fail(std::string(kCannotDiscardConfirmed));
    const std::string section_id = (*batch)->section_id;

    auto rows =
        common::sql::Statement::prepare(conn, "SELECT stored_path FROM smart_page_candidates WHERE batch_id = ?1");
    if (!rows) return fail(rows.error());
    if (auto b = rows->bind_all(batch_id); !b) return b;
    const std::vector<std::string> stored_paths = collect_candidate_stored_paths(*rows);

    for (const char* sql : {"DELETE FROM smart_supply_drafts WHERE batch_id = ?1",
                            "DELETE FROM smart_document_drafts WHERE batch_id = ?1",
                            "DELETE FROM smart_page_candidates WHERE batch_id = ?1"}) {
      if (auto st = common::sql::execute(conn, sql, batch_id); !st) return st;
    }
    if (auto st = set_batch_status(conn, batch_id, "discarded"); !st) return st;

    // The files go once the rows have committed. Preparation puts every page file into the
    // working folder; a stored path that leads anywhere else (a hand-edited row, an absolute
    // path) is not ours to delete.
    const fs::path folder = smart_batch_folder(root, section_id, batch_id);
    // In a received project the working folder may be a link that leads out of it: what lies
    // there is not the batch's, and only the rows go.
    if (!project::is_inside_project(root, folder)) return {};
    for (const auto& stored : stored_paths) {
      const fs::path file = project::resolve_stored_path(root, stored);
      if (common::fs::is_file(file) && lies_in_batch_folder(root, section_id, batch_id, file))
        files.remove_once_committed(file);
    }
    files.clear_once_committed(folder, std::nullopt);
    return {};
  });
}

}  // namespace smart
