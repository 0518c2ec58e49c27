// A project whose database file has a damaged page, opened by quobel-driver: a list read answers
// the error instead of fewer documents, and the exports it runs keep the previous export files.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/catalogue/migrations.hpp"
#include "core/project/project_paths.hpp"
#include "tests/app/driver_process.hpp"
#include "tests/support/project_on_disk.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr int kDocuments = 100;

std::string call(const std::string& cmd, const json& args) { return json{{"cmd", cmd}, {"args", args}}.dump() + "\n"; }

// A confirmed supply of verified documents whose rows fill many pages of the database file.
void lay_out(const fs::path& root) {
  testsupport::lay_out_project(root, [](const auto& sql) {
    sql("INSERT INTO groups (id, section_id, name, is_incoming, folder_path) VALUES "
        "('M-000001', '3_Материалы', 'Поставка', 0, '3_Материалы/M001')");
    sql("BEGIN");
    for (int n = 1; n <= kDocuments; ++n) {
      const std::string id = fmt::format("DOC-{:06}", n);
      sql(
          fmt::format("INSERT INTO documents (id, group_id, doc_number, status, page_count, sort_order) VALUES "
                      "('{}', 'M-000001', '{}-{}', 'verified', 1, {})",
                      id, n, std::string(200, 'x'), n));
      sql(
          fmt::format("INSERT INTO document_pages (id, document_id, page_num, filename, stored_path, is_pdf) VALUES "
                      "('{0}-p01', '{0}', 1, '{1}.jpg', '3_Материалы/M001/{1}.jpg', 0)",
                      id, n));
    }
    sql("COMMIT");
  });
}

// Spoils the page type of every table leaf page of the database file that holds a row of one
// document from the middle of the list (its document row and its page row). The program that
// wrote it has ended, so the whole database is in that file.
void damage_a_middle_page(const fs::path& root) {
  const fs::path file = project::database_file_path(root);
  ASSERT_FALSE(fs::exists(file.string() + "-wal") && fs::file_size(file.string() + "-wal") > 0);
  ASSERT_GE(testsupport::damage_table_pages_holding(file, "DOC-000050"), 2);
}

TEST(DamagedDatabaseThroughTheDriver, ListsAnswerTheErrorAndExportsKeepThePreviousFiles) {
  testsupport::TempDir work;
  const fs::path root = work / "Проект";
  lay_out(root);
  // Opening exports the whole supply.
  auto opened =
      drivertest::run_driver({"--project", root.string()}, call("list_documents", {{"groupId", "M-000001"}}), "60");
  ASSERT_EQ(opened.status, 0) << opened.err;
  ASSERT_EQ(opened.lines.size(), 1u);
  ASSERT_EQ(json::parse(opened.lines[0])["value"].size(), static_cast<size_t>(kDocuments));
  const std::string json_before = testsupport::read_file(project::export_json_path(root));
  const std::string xlsx_before = testsupport::read_file(project::export_xlsx_path(root));
  ASSERT_NE(json_before.find("DOC-000100"), std::string::npos);

  damage_a_middle_page(root);
  // The open exports again, and so does a refresh; neither may write what a failed read gave.
  auto damaged = drivertest::run_driver(
      {"--project", root.string()},
      call("list_documents", {{"groupId", "M-000001"}}) + call("refresh_database", json::object()), "60");
  ASSERT_EQ(damaged.status, 0) << damaged.err;
  std::vector<json> answers;
  for (const auto& line : damaged.lines)
    if (line.rfind("{\"event\"", 0) != 0) answers.push_back(json::parse(line));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[0]["ok"].get<bool>()) << answers[0]["value"].size() << " documents listed";
  EXPECT_NE(answers[0].value("error", std::string()).find("malformed"), std::string::npos) << answers[0].dump();
  EXPECT_EQ(testsupport::read_file(project::export_json_path(root)), json_before);
  EXPECT_EQ(testsupport::read_file(project::export_xlsx_path(root)), xlsx_before);
}

}  // namespace
