#pragma once
// A migrated project database in a fresh temp folder, with small builders for documents and pages.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "common/sqlite.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/document_store.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/migrations.hpp"
#include "core/records/catalogue.hpp"
#include "tests/support/temp_dir.hpp"

namespace docs_test {

namespace fs = std::filesystem;

inline records::Document make_doc(std::string id, std::optional<std::string> group = std::nullopt) {
  records::Document d;
  d.id = std::move(id);
  d.group_id = std::move(group);
  d.status = "pending";
  return d;
}

inline records::DocumentPage make_page(const std::string& doc_id, int32_t num, std::string stored_path = "",
                                       bool is_pdf = false) {
  records::DocumentPage p;
  p.id = db::make_page_id(doc_id, num);
  p.document_id = doc_id;
  p.page_num = num;
  if (stored_path.empty()) stored_path = "3_Материалы/_Входящие/" + doc_id + "_page_" + std::to_string(num) + ".png";
  p.filename = stored_path.substr(stored_path.rfind('/') + 1);
  p.stored_path = std::move(stored_path);
  p.is_pdf = is_pdf;
  p.file_size = 1234;
  return p;
}

class StoreTest : public ::testing::Test {
 protected:
  common::sql::Connection& conn() { return project_.conn(); }
  const fs::path& root() const { return project_.root(); }

  void exec(const std::string& sql) {
    auto r = conn().exec(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error();
  }

  void add_group(const std::string& id, const std::string& name = "Поставка", const std::string& section = "3_Материалы") {
    auto r = common::sql::execute(conn(), "INSERT INTO groups (id, section_id, name) VALUES (?1, ?2, ?3)", id, section,
                                  name);
    ASSERT_TRUE(r) << r.error();
  }

  // Stores a document with `pages` image pages numbered from 1.
  records::Document store(records::Document doc, int pages = 0) {
    std::vector<records::DocumentPage> list;
    for (int i = 1; i <= pages; ++i) list.push_back(make_page(doc.id, i));
    auto r = db::insert_document_with_pages(conn(), std::move(doc), list);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : records::Document{};
  }

  std::string text_of(const std::string& sql) {
    auto st = common::sql::Statement::prepare(conn(), sql);
    if (!st) return "prepare: " + st.error();
    auto row = st->step();
    if (!row || !*row) return "<no row>";
    if (st->column_type(0) == common::sql::Type::Null) return "<null>";
    if (st->column_type(0) == common::sql::Type::Integer) return std::to_string(*st->i64(0));
    auto t = st->blob(0);
    return t ? *t : "<unreadable>";
  }

  int64_t count(const std::string& sql) { return std::stoll(text_of(sql)); }

  // "id:page_num" of the document's pages, by page_num.
  std::vector<std::string> page_numbers(const std::string& doc_id) {
    std::vector<std::string> out;
    auto st = common::sql::Statement::prepare(
        conn(), "SELECT id, page_num FROM document_pages WHERE document_id = ?1 ORDER BY page_num");
    EXPECT_TRUE(st);
    (void)st->bind(1, doc_id);
    while (true) {
      auto row = st->step();
      if (!row || !*row) break;
      out.push_back(*st->text(0) + ":" + std::to_string(*st->i64(1)));
    }
    return out;
  }

 private:
  testsupport::TempProject project_;
};

// A clock that the test moves by hand.
struct ManualClock {
  std::chrono::system_clock::time_point t = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + std::chrono::hours{9};
  common::ScopedClock scope{[this] { return t; }};
  std::string text() const { return common::format_utc(t); }
  void advance(std::chrono::seconds s) { t += s; }
};

}  // namespace docs_test
