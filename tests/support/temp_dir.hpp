#pragma once
// Test helpers for store tests: a temporary folder removed at the end of the test, and a project
// laid out in it with its database opened and migrated. Header-only; include by path
// "tests/support/temp_dir.hpp".
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/db/migrations.hpp"
#include "core/db/project_paths.hpp"

namespace testsupport {

// A fresh folder under the system's temp folder; removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quobel-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `file` (parents made), for fixtures.
inline void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opens and migrates the database at `db_file` (the file is created when missing). Throws on
// failure, which GoogleTest reports as a failed test.
inline db::ProjectDatabase open_migrated_database(const std::filesystem::path& db_file) {
  auto database = db::open_project_database(db_file.string());
  if (!database) throw std::runtime_error("open_project_database: " + database.error());
  if (auto st = db::run_migrations(database->conn()); !st) throw std::runtime_error("run_migrations: " + st.error());
  return std::move(*database);
}

// Lays out a project in `root` (folders as a project open makes them) and opens and migrates its
// database, as opening a project does.
inline db::ProjectDatabase open_migrated_project(const std::filesystem::path& root) {
  if (auto st = db::ensure_project_folders(root); !st) throw std::runtime_error("ensure_project_folders: " + st.error());
  return open_migrated_database(db::database_file_path(root));
}

// A temporary project: its folder and its migrated database, both gone at the end of the test.
struct TempProject {
  TempDir dir;
  db::ProjectDatabase database = open_migrated_project(dir.path());

  const std::filesystem::path& root() const { return dir.path(); }
  common::sql::Connection& conn() { return database.conn(); }
};

}  // namespace testsupport
