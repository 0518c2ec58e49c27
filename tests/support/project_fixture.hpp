#pragma once
// The store tests' project: a temporary project with its migrated database, the one clock the test
// sets and moves, and helpers that lay out groups, documents, pages, files and faults in one call
// and read them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/sqlite.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/document_store.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"
#include "core/records/catalogue.hpp"
#include "tests/support/project_snapshot.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_clock.hpp"

namespace testsupport {

inline constexpr const char* kMaterials = "3_Материалы";
inline constexpr const char* kSchemes = "1_Схемы";

// A pending document record, not stored.
inline records::Document make_doc(std::string id, std::optional<std::string> group = std::nullopt) {
  records::Document d;
  d.id = std::move(id);
  d.group_id = std::move(group);
  d.status = "pending";
  return d;
}

// A page record of the document, not stored; by default an image under the section's incoming folder.
inline records::DocumentPage make_page(const std::string& doc_id, int32_t num, std::string stored_path = "",
                                       bool is_pdf = false) {
  records::DocumentPage p;
  p.id = catalogue::make_page_id(doc_id, num);
  p.document_id = doc_id;
  p.page_num = num;
  if (stored_path.empty())
    stored_path = std::string(kMaterials) + "/_Входящие/" + doc_id + "_page_" + std::to_string(num) + ".png";
  p.filename = stored_path.substr(stored_path.rfind('/') + 1);
  p.stored_path = std::move(stored_path);
  p.is_pdf = is_pdf;
  p.file_size = 1234;
  return p;
}

class ProjectFixture : public ::testing::Test {
 protected:
  TempProject project;
  TestClock clock;

  const std::filesystem::path& root() const { return project.root(); }
  common::sql::Connection& conn() { return project.conn(); }

  void sql(const std::string& text) {
    auto st = conn().exec(text);
    ASSERT_TRUE(st) << st.error() << "\nin: " << text;
  }

  // The first column of the first row as text: "<no row>", "<null>", or the error.
  std::string text_of(const std::string& query) {
    auto st = common::sql::Statement::prepare(conn(), query);
    if (!st) return "prepare: " + st.error();
    auto row = st->step();
    if (!row || !*row) return "<no row>";
    if (st->column_type(0) == common::sql::Type::Null) return "<null>";
    if (st->column_type(0) == common::sql::Type::Integer) return std::to_string(*st->i64(0));
    auto t = st->blob(0);
    return t ? *t : "<unreadable>";
  }
  int64_t count(const std::string& query) { return std::stoll(text_of(query)); }

  // A group row written directly (another tool, or a state the store would reach another way),
  // created now by the test's clock unless `created` is given.
  void put_group(const std::string& id, const std::string& section, const std::string& name, bool incoming,
                 std::optional<std::string> folder_path = std::nullopt,
                 std::optional<std::string> created = std::nullopt) {
    auto st = common::sql::execute(conn(),
                                   "INSERT INTO groups (id, section_id, name, is_incoming, folder_path, created_at, "
                                   "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
                                   id, section, name, incoming, folder_path, created.value_or(clock.text()));
    ASSERT_TRUE(st) << st.error();
  }
  // A plain group of the section.
  void add_group(const std::string& id, const std::string& name = "Поставка", const std::string& section = kMaterials) {
    put_group(id, section, name, false);
  }

  void put_file(const std::string& stored, const std::string& bytes) { write_file(root() / stored, bytes); }

  // Stores the document with `pages` image pages numbered from 1.
  records::Document store(records::Document doc, int pages = 0) {
    std::vector<records::DocumentPage> list;
    for (int i = 1; i <= pages; ++i) list.push_back(make_page(doc.id, i));
    auto r = catalogue::insert_document_with_pages(conn(), std::move(doc), list);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : records::Document{};
  }

  // A document of the group under the next free id, with one page row per (filename, stored path);
  // a repeated stored path is one PDF's pages.
  std::string put_document(const std::string& group_id, const std::vector<std::pair<std::string, std::string>>& pages,
                           bool pdf = false) {
    records::Document doc = make_doc("", group_id);
    doc.page_count = static_cast<int32_t>(pages.size());
    auto id = catalogue::next_document_id(conn());
    EXPECT_TRUE(id);
    doc.id = *id;
    std::vector<records::DocumentPage> rows;
    int32_t n = 0;
    for (const auto& [filename, stored] : pages) {
      records::DocumentPage p;
      p.page_num = ++n;
      p.id = catalogue::make_page_id(doc.id, n);
      p.filename = filename;
      p.stored_path = stored;
      p.is_pdf = pdf;
      rows.push_back(p);
    }
    auto stored = catalogue::insert_document_with_pages(conn(), doc, rows);
    EXPECT_TRUE(stored) << stored.error();
    return doc.id;
  }

  records::Group group(const std::string& id) {
    auto g = catalogue::get_group(conn(), id);
    EXPECT_TRUE(g && *g) << id;
    return g && *g ? **g : records::Group{};
  }
  bool has_group(const std::string& id) {
    auto g = catalogue::get_group(conn(), id);
    return g && *g;
  }
  records::Document document(const std::string& id) {
    auto d = catalogue::get_document(conn(), id);
    EXPECT_TRUE(d && *d) << id;
    return d && *d ? **d : records::Document{};
  }
  bool has_document(const std::string& id) {
    auto d = catalogue::get_document(conn(), id);
    return d && *d;
  }
  std::vector<records::DocumentPage> pages(const std::string& doc_id) {
    auto p = catalogue::list_document_pages(conn(), doc_id);
    EXPECT_TRUE(p);
    return p ? *p : std::vector<records::DocumentPage>{};
  }
  std::vector<std::string> stored_paths(const std::string& doc_id) {
    std::vector<std::string> out;
    for (const auto& p : pages(doc_id)) out.push_back(p.stored_path);
    return out;
  }
  // "id:page_num" of the document's pages, by page_num, read straight from the table.
  std::vector<std::string> page_numbers(const std::string& doc_id) {
    std::vector<std::string> out;
    auto st = common::sql::Statement::prepare(
        conn(), "SELECT id, page_num FROM document_pages WHERE document_id = ?1 ORDER BY page_num");
    EXPECT_TRUE(st);
    if (!st) return out;
    (void)st->bind(1, doc_id);
    while (true) {
      auto row = st->step();
      if (!row || !*row) break;
      out.push_back(*st->text(0) + ":" + std::to_string(*st->i64(1)));
    }
    return out;
  }
  // The group's documents as (id, sort_order), in listing order.
  std::vector<std::pair<std::string, int32_t>> order_of(const std::string& group_id) {
    std::vector<std::pair<std::string, int32_t>> out;
    auto docs = catalogue::list_group_documents(conn(), group_id);
    EXPECT_TRUE(docs);
    if (docs)
      for (const auto& d : *docs) out.emplace_back(d.id, d.sort_order);
    return out;
  }

  bool file_has(const std::string& stored, const std::string& bytes) {
    return std::filesystem::is_regular_file(root() / stored) && read_file(root() / stored) == bytes;
  }
  // The names of the entries of a folder of the project, sorted.
  std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(root() / folder))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Makes every update of, or insert into, `table` fail inside SQLite, as a full disk or a locked
  // file would.
  void break_updates_of(const std::string& table) {
    sql("CREATE TRIGGER boom_" + table + " BEFORE UPDATE ON " + table + " BEGIN SELECT RAISE(ABORT,'boom'); END");
  }
  void break_inserts_of(const std::string& table) {
    sql("CREATE TRIGGER boom_insert_" + table + " BEFORE INSERT ON " + table +
        " BEGIN SELECT RAISE(ABORT,'boom'); END");
  }

  ProjectSnapshot snapshot() { return snapshot_of(root(), conn()); }
};

}  // namespace testsupport
