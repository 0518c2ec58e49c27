#pragma once
// Test helpers for store tests: a temporary folder removed at the end of the test, and a project
// laid out in it with its database opened and migrated. Header-only; include by path
// "tests/support/temp_dir.hpp".
#include <filesystem>
#include <stdexcept>

#include "core/catalogue/migrations.hpp"
#include "core/project/project_paths.hpp"
#include "tests/support/temp_folder.hpp"

namespace testsupport {

// Opens and migrates the database at `db_file` (the file is created when missing). Throws on
// failure, which GoogleTest reports as a failed test.
inline catalogue::ProjectDatabase open_migrated_database(const std::filesystem::path& db_file) {
  auto database = catalogue::open_project_database(db_file.string());
  if (!database) throw std::runtime_error("open_project_database: " + database.error());
  if (auto st = catalogue::run_migrations(database->conn()); !st)
    throw std::runtime_error("run_migrations: " + st.error());
  return std::move(*database);
}

// Lays out a project in `root` (folders as a project open makes them) and opens and migrates its
// database, as opening a project does.
inline catalogue::ProjectDatabase open_migrated_project(const std::filesystem::path& root) {
  if (auto st = project::ensure_project_folders(root); !st)
    throw std::runtime_error("ensure_project_folders: " + st.error());
  return open_migrated_database(project::database_file_path(root));
}

// A temporary project: its folder and its migrated database, both gone at the end of the test.
struct TempProject {
  TempDir dir;
  catalogue::ProjectDatabase database = open_migrated_project(dir.path());

  const std::filesystem::path& root() const { return dir.path(); }
  common::sql::Connection& conn() { return database.conn(); }
};

}  // namespace testsupport
