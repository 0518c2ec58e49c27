#pragma once
// Helpers for the tests of copying, moving, duplicating, merging, splitting and reordering:
// reading records back, and whole-project snapshots to show that a failed call changed nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/fs.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"
#include "groups_fixture.hpp"

namespace groups_test {

// Every file under the project (the database folder left out) with its bytes, and every row of
// the catalogue's tables as text.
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

class Groups2Test : public GroupsTest {
 protected:
  records::Group group(const std::string& id) {
    auto g = db::get_group(conn(), id);
    EXPECT_TRUE(g && *g) << id;
    return g && *g ? **g : records::Group{};
  }
  bool has_group(const std::string& id) {
    auto g = db::get_group(conn(), id);
    return g && *g;
  }
  records::Document document(const std::string& id) {
    auto d = db::get_document(conn(), id);
    EXPECT_TRUE(d && *d) << id;
    return d && *d ? **d : records::Document{};
  }
  bool has_document(const std::string& id) {
    auto d = db::get_document(conn(), id);
    return d && *d;
  }
  std::vector<records::DocumentPage> pages(const std::string& doc_id) {
    auto p = db::list_document_pages(conn(), doc_id);
    EXPECT_TRUE(p);
    return p ? *p : std::vector<records::DocumentPage>{};
  }
  // The group's documents as (id, sort_order), in listing order.
  std::vector<std::pair<std::string, int32_t>> order_of(const std::string& group_id) {
    std::vector<std::pair<std::string, int32_t>> out;
    auto docs = db::list_group_documents(conn(), group_id);
    EXPECT_TRUE(docs);
    if (docs)
      for (const auto& d : *docs) out.emplace_back(d.id, d.sort_order);
    return out;
  }
  bool file_has(const std::string& stored, const std::string& bytes) {
    return fs::is_regular_file(root() / stored) && testsupport::read_file(root() / stored) == bytes;
  }
  // The names of the entries of a folder of the project, sorted.
  std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root() / folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Makes every insert into `table` fail inside SQLite.
  void break_inserts_of(const std::string& table) {
    sql("CREATE TRIGGER boom_insert_" + table + " BEFORE INSERT ON " + table +
        " BEGIN SELECT RAISE(ABORT,'boom'); END");
  }

  ProjectSnapshot snapshot() {
    ProjectSnapshot s;
    for (const auto& e : fs::recursive_directory_iterator(root())) {
      const auto rel = e.path().lexically_relative(root());
      if (*rel.begin() == "database") continue;
      if (e.is_regular_file())
        s.files[rel.string()] = testsupport::read_file(e.path());
      else if (e.is_directory())
        s.files[rel.string() + "/"] = "";
    }
    for (const char* table : {"groups", "documents", "document_pages"}) {
      auto st = common::sql::Statement::prepare(conn(), std::string("SELECT * FROM ") + table + " ORDER BY rowid");
      EXPECT_TRUE(st) << st.error();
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
};

}  // namespace groups_test
