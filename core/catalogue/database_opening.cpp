#include "core/catalogue/database_opening.hpp"

#include <optional>
#include <utility>

#include "common/clock.hpp"

namespace catalogue {

common::Result<ProjectDatabase> open_migrated_project_database(const std::string& path, const OpenWait& wait) {
  const auto deadline = common::now() + kOpenWaitBound;
  std::optional<ProjectDatabase> database;
  for (;;) {
    // The migrations write the seeded sections at every open, so they wait for the write lock.
    // A connection that failed as busy is kept for the next attempt: dropping it would wait once
    // more, for its closing checkpoint.
    common::Status attempt = [&]() -> common::Status {
      if (!database) {
        auto opened = open_project_database(path);
        if (!opened) return common::fail(opened.error());
        database.emplace(std::move(*opened));
        database->conn().set_busy_timeout(static_cast<int>(wait.attempt.count()));
      }
      return run_migrations(database->conn());
    }();
    if (attempt) break;
    if (!common::sql::is_busy(attempt.error())) return common::fail(attempt.error());
    if (common::now() >= deadline) return common::fail(std::string(kProjectBusy));
    if (wait.before_retry) wait.before_retry();
  }
  database->conn().set_busy_timeout(common::sql::Connection::kBusyTimeoutMs);
  return std::move(*database);
}

}  // namespace catalogue
