#include <filesystem>

#include "app/export_worker.hpp"
#include "core/catalogue/document_search.hpp"
#include "core/catalogue/migrations.hpp"
#include "core/export/export_files.hpp"
#include "core/project/project_paths.hpp"

namespace app {

void run_project_export(const ExportJob& job) {
  const std::filesystem::path root{job.project_root};
  // A connection of its own: the command connection keeps serving commands meanwhile (WAL).
  auto database = catalogue::open_project_database(job.database_path);
  if (!database) return;
  // Nobody is told how an export went; a failed writer leaves its previous file whole, and the
  // other writer still runs. Both files come from one read of the catalogue.
  (void)project_export::write_export_files(database->conn(), project::export_json_path(root),
                                           project::export_xlsx_path(root));
  // A catalogue from before the search's index is indexed here, off the window's thread, once the
  // files are out; until it is done the search reads the rows not yet covered from the documents.
  // A failed step is taken again by the next export.
  (void)catalogue::build_document_search(database->conn());
}  // closing the connection checkpoints the WAL

}  // namespace app
