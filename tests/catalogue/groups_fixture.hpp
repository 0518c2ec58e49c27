#pragma once
// A temporary project with helpers to lay out groups, documents, page files and faults.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/clock.hpp"
#include "common/sqlite.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/document_store.hpp"
#include "core/catalogue/documents.hpp"
#include "core/records/catalogue.hpp"
#include "tests/support/temp_dir.hpp"

namespace groups_test {

namespace fs = std::filesystem;
inline constexpr const char* kMaterials = "3_Материалы";
inline constexpr const char* kSchemes = "1_Схемы";

// 2026-03-01 10:00:00 UTC, so timestamps can be compared exactly.
inline std::chrono::system_clock::time_point fixed_time() { return std::chrono::system_clock::from_time_t(1772359200); }
inline constexpr const char* kFixedTimeText = "2026-03-01 10:00:00";

class GroupsTest : public ::testing::Test {
 protected:
  testsupport::TempProject project;
  common::ScopedClock clock{fixed_time};

  const fs::path& root() const { return project.root(); }
  common::sql::Connection& conn() { return project.conn(); }

  void sql(const std::string& text) {
    auto st = conn().exec(text);
    ASSERT_TRUE(st) << st.error() << "\nin: " << text;
  }

  // A group row written directly (another tool, or a state the store would reach another way).
  void put_group(const std::string& id, const std::string& section, const std::string& name, bool incoming,
                 std::optional<std::string> folder_path = std::nullopt, const std::string& created = kFixedTimeText) {
    auto st = common::sql::execute(conn(),
                                   "INSERT INTO groups (id, section_id, name, is_incoming, folder_path, created_at, "
                                   "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
                                   id, section, name, incoming, folder_path, created);
    ASSERT_TRUE(st) << st.error();
  }

  void put_file(const std::string& stored, const std::string& bytes) { testsupport::write_file(root() / stored, bytes); }

  // A document of the group with one page row per (filename, stored path); a repeated stored path
  // is one PDF's pages.
  std::string put_document(const std::string& group_id, const std::vector<std::pair<std::string, std::string>>& pages,
                           bool pdf = false) {
    records::Document doc;
    doc.group_id = group_id;
    doc.status = "pending";
    doc.page_count = static_cast<int32_t>(pages.size());
    auto id = db::next_document_id(conn());
    EXPECT_TRUE(id);
    doc.id = *id;
    std::vector<records::DocumentPage> rows;
    int32_t n = 0;
    for (const auto& [filename, stored] : pages) {
      records::DocumentPage p;
      p.page_num = ++n;
      p.id = db::make_page_id(doc.id, n);
      p.filename = filename;
      p.stored_path = stored;
      p.is_pdf = pdf;
      rows.push_back(p);
    }
    auto stored = db::insert_document_with_pages(conn(), doc, rows);
    EXPECT_TRUE(stored) << stored.error();
    return doc.id;
  }

  std::vector<std::string> stored_paths(const std::string& doc_id) {
    std::vector<std::string> out;
    auto pages = db::list_document_pages(conn(), doc_id);
    EXPECT_TRUE(pages);
    for (const auto& p : *pages) out.push_back(p.stored_path);
    return out;
  }

  // Makes every update of `table` fail inside SQLite, as a full disk or a locked file would.
  void break_updates_of(const std::string& table) {
    sql("CREATE TRIGGER boom_" + table + " BEFORE UPDATE ON " + table + " BEGIN SELECT RAISE(ABORT,'boom'); END");
  }
};

}  // namespace groups_test
