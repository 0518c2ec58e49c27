/*
 * Copies the project root out under its lock, and starts a background export from copies of the
 * root and the database path, each lock released before the next is taken.
 */
#include "app/state.hpp"

#include "app/export_worker.hpp"

namespace app {

common::Result<std::string> copy_project_root(AppState& state) {
  auto lock = state.project_root.lock();
  if (!lock) return common::fail(lock.error());
  const std::optional<std::string>& root = **lock;
  if (!root) return common::fail(std::string(kProjectNotInitialized));
  return *root;
}

void AppState::spawn_project_export() {
  std::string root;
  {
    auto lock = project_root.lock();
    // No open project, no database or a poisoned lock simply means no export; the caller is told
    // nothing.
    if (!lock || !**lock) return;
    root = ***lock;
  }
  std::string database_path;
  {
    auto lock = db.lock();
    if (!lock || !**lock) return;
    database_path = (**lock)->path();
  }
  // No lock is held while the job is handed over.
  exports_->trigger(ExportJob{std::move(root), std::move(database_path)});
}

}  // namespace app
