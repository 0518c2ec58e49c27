// A database with a damaged page: a list read that cannot step through its rows answers the
// error instead of a shorter list, and an export built on such reads keeps the previous files.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"
#include "core/export/export_json.hpp"
#include "core/export/export_xlsx.hpp"
#include "export_fixture.hpp"
#include "tests/support/project_on_disk.hpp"

namespace {

using namespace export_test;

constexpr int kDocuments = 100;

class DamagedDatabase : public ExportDbTest {
 protected:
  void SetUp() override {
    ExportDbTest::SetUp();
    put_group_row(GroupRow{.id = "M-000001", .name = "Поставка", .folder_path = "3_Материалы/M001"});
    for (int n = 1; n <= kDocuments; ++n) {
      const std::string id = fmt::format("DOC-{:06}", n);
      DocumentRow doc{.id = id, .group_id = "M-000001", .page_count = 1};
      doc.doc_number = fmt::format("{}-{}", n, std::string(200, 'x'));  // rows that fill many pages
      doc.status = "verified";
      put_document_row(doc);
      put_page_row(id, 1, fmt::format("3_Материалы/M001/{}.jpg", n));
    }
  }

  // Closes the database and spoils the page type of every table page holding a row of a document
  // from the middle of the list (its document row and its page row), then opens it again as the
  // export does.
  void damage_a_middle_page() {
    { auto closing = std::move(project.database); }
    ASSERT_GE(testsupport::damage_table_pages_holding(db_path(), "DOC-000050"), 2);
    project.database = open_db(db_path());
  }
};

TEST_F(DamagedDatabase, AListReadAnswersTheErrorInsteadOfFewerDocuments) {
  auto before = catalogue::list_group_documents(conn(), "M-000001");
  ASSERT_TRUE(before) << before.error();
  ASSERT_EQ(before->size(), static_cast<size_t>(kDocuments));

  damage_a_middle_page();
  auto after = catalogue::list_group_documents(conn(), "M-000001");
  ASSERT_FALSE(after) << after->size() << " documents listed";
  EXPECT_NE(after.error().find("malformed"), std::string::npos) << after.error();
}

TEST_F(DamagedDatabase, AnExportWhoseReadsFailKeepsThePreviousFiles) {
  ASSERT_TRUE(project_export::write_export_json(conn(), json_target()));
  ASSERT_TRUE(project_export::write_export_xlsx(conn(), xlsx_target()));
  const std::string json = read_file(json_target());
  const std::string xlsx = read_file(xlsx_target());
  ASSERT_NE(json.find("DOC-000100"), std::string::npos);

  damage_a_middle_page();
  EXPECT_FALSE(project_export::write_export_json(conn(), json_target()));
  EXPECT_FALSE(project_export::write_export_xlsx(conn(), xlsx_target()));
  EXPECT_EQ(read_file(json_target()), json);
  EXPECT_EQ(read_file(xlsx_target()), xlsx);
}

}  // namespace
