#pragma once
// The open catalogue of one project and its schema migrations.
#include <string>

#include "common/result.hpp"
#include "common/sqlite.hpp"

namespace catalogue {

// One connection to the project's database. Dropping it checkpoints the WAL (TRUNCATE) and closes.
class ProjectDatabase {
 public:
  ProjectDatabase(std::string path, common::sql::Connection conn) : path_(std::move(path)), conn_(std::move(conn)) {}
  ~ProjectDatabase();
  ProjectDatabase(ProjectDatabase&&) noexcept = default;
  ProjectDatabase& operator=(ProjectDatabase&& o) noexcept;
  ProjectDatabase(const ProjectDatabase&) = delete;
  ProjectDatabase& operator=(const ProjectDatabase&) = delete;

  const std::string& path() const { return path_; }
  common::sql::Connection& conn() { return conn_; }

 private:
  void checkpoint_and_close();
  std::string path_;
  common::sql::Connection conn_;
};

// Opens (creating when missing), busy timeout 5000 ms, extended result codes, WAL, foreign keys.
common::Result<ProjectDatabase> open_project_database(const std::string& path);
common::Status run_migrations(common::sql::Connection& conn);
common::Result<bool> ensure_column(common::sql::Connection& conn, const std::string& table, const std::string& column,
                                   const std::string& declaration);
common::Status backfill_document_sort_order(common::sql::Connection& conn);

}  // namespace catalogue
