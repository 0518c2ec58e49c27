#pragma once
// The one shared state through which every command reaches the open project. Each field has its
// own lock; the lock rules keep them free of deadlock:
//  - a body that needs the folder copies it out of `project_root` and releases it at once, before
//    it takes `db`;
//  - `db` is held over the whole store call and released before the export is started;
//  - nothing waits for `db` while holding `project_root`.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/command/guarded.hpp"
#include "common/result.hpp"
#include "core/catalogue/database_opening.hpp"
#include "core/catalogue/migrations.hpp"

namespace app {

class ExportWorker;

using common::command::Guarded;
using common::command::kPoisonedLock;

inline constexpr std::string_view kProjectNotInitialized = "Project not initialized";
inline constexpr std::string_view kDbNotInitialized = "DB not initialized";

// Settings the front end may read; none can be stored, so it is written as "{}".
struct AppSettings {};

class AppState {
 public:
  explicit AppState(ExportWorker& exports) : exports_(&exports) {}

  Guarded<std::optional<catalogue::ProjectDatabase>> db;
  Guarded<std::optional<std::string>> project_root;  // exactly as init_project received it
  Guarded<std::optional<std::string>> paused_batch;
  Guarded<AppSettings> app_settings;

  // How init_project waits for another program's write lock. Set before the first command (tests
  // shorten its attempts and watch it) and only read afterwards, so it needs no lock.
  catalogue::OpenWait open_wait;

  // Asks for a background export of the open project; does nothing when no project is open or a
  // lock is poisoned. Call it only after releasing `db`.
  void spawn_project_export();

  ExportWorker& exports() { return *exports_; }

 private:
  ExportWorker* exports_;
};

// A copy of the project folder: "Project not initialized" or the poisoned text otherwise.
common::Result<std::string> copy_project_root(AppState& state);

// Runs `body` with the open database held for its whole duration: "DB not initialized" or the
// poisoned text when there is none to hold.
template <class F>
auto with_db(AppState& state, F&& body) -> decltype(body(std::declval<catalogue::ProjectDatabase&>())) {
  using R = decltype(body(std::declval<catalogue::ProjectDatabase&>()));
  auto lock = state.db.lock();
  if (!lock) return R(common::fail(lock.error()));
  std::optional<catalogue::ProjectDatabase>& slot = **lock;
  if (!slot) return R(common::fail(std::string(kDbNotInitialized)));
  return body(*slot);
}

}  // namespace app
