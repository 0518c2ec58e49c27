#pragma once
// A whole project as files and rows, to show that a failed call changed nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/sqlite.hpp"
#include "tests/support/temp_folder.hpp"

namespace testsupport {

// Every file and folder under the project (the database folder left out) with its bytes, and
// every row of the catalogue's tables as text.
struct ProjectSnapshot {
  std::map<std::string, std::string> files;
  std::map<std::string, std::vector<std::string>> rows;
  bool operator==(const ProjectSnapshot&) const = default;
};

inline void PrintTo(const ProjectSnapshot& s, std::ostream* os) {
  for (const auto& [file, bytes] : s.files) *os << "\n  file " << file << " (" << bytes.size() << " bytes)";
  for (const auto& [table, rows] : s.rows)
    for (const auto& row : rows) *os << "\n  " << table << ": " << row;
}

inline ProjectSnapshot snapshot_of(const std::filesystem::path& root, common::sql::Connection& conn) {
  namespace fs = std::filesystem;
  ProjectSnapshot s;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const auto rel = e.path().lexically_relative(root);
    if (*rel.begin() == "database") continue;
    if (e.is_regular_file()) s.files[rel.string()] = read_file(e.path());
    else if (e.is_directory()) s.files[rel.string() + "/"] = "";
  }
  for (const char* table : {"groups", "documents", "document_pages"}) {
    auto st = common::sql::Statement::prepare(conn, std::string("SELECT * FROM ") + table + " ORDER BY rowid");
    EXPECT_TRUE(st) << st.error();
    if (!st) continue;
    auto& rows = s.rows[table];
    for (;;) {
      auto row = st->step();
      if (!row || !*row) break;
      std::string text;
      for (int c = 0; c < st->column_count(); ++c) {
        const auto* value = sqlite3_column_text(st->raw(), c);
        const std::string shown = value ? reinterpret_cast<const char*>(value) : "NULL";
        text += st->column_name(c) + "=" + shown + "; ";
      }
      rows.push_back(text);
    }
  }
  return s;
}

}  // namespace testsupport
