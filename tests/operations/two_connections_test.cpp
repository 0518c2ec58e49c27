// Two programs on one project: each has its own connection to the database. Ids are read under
// the write lock of the insert that takes them, so imports and new groups running side by side
// never pick the same id, and no file is left that no row names.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/sql_columns.hpp"
#include "core/catalogue/groups.hpp"
#include "core/catalogue/migrations.hpp"
#include "core/operations/document_import.hpp"
#include "core/project/project_paths.hpp"
#include "tests/catalogue/groups_fixture.hpp"

namespace groups_test {
namespace {

const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p');
constexpr int kFilesEach = 25;

class TwoConnections : public GroupsTest {
 protected:
  testsupport::TempDir outside;

  int64_t count(const std::string& query) {
    auto n = common::sql::query_one<int64_t>(conn(), query);
    EXPECT_TRUE(n) << n.error();
    return n ? *n : -1;
  }

  std::vector<std::string> sources(const std::string& prefix) {
    std::vector<std::string> paths;
    for (int i = 0; i < kFilesEach; ++i) {
      const auto file = outside / (prefix + std::to_string(i) + ".png");
      testsupport::write_file(file, kPngBytes);
      paths.push_back(file.string());
    }
    return paths;
  }

  // One program's work: one file at a time, each import with a group of its own, and a new group
  // between the files.
  static std::vector<std::string> work(common::sql::Connection& conn, const std::filesystem::path& root,
                                       const std::vector<std::string>& paths) {
    std::vector<std::string> errors;
    for (const auto& path : paths) {
      auto imported = operations::import_files(conn, root, "1_Схемы", {path}, records::UploadIntent::EachFile,
                                               [](auto, auto, auto) {});
      if (!imported) errors.push_back("import: " + imported.error());
      auto group = catalogue::insert_group(conn, "2_Протоколы", "Группа");
      if (!group) errors.push_back("group: " + group.error());
    }
    return errors;
  }
};

TEST_F(TwoConnections, ImportsAndNewGroupsSideBySideNeverPickTheSameId) {
  auto other = catalogue::open_project_database(project::database_file_path(root()).string());
  ASSERT_TRUE(other) << other.error();
  const auto first = sources("a");
  const auto second = sources("b");

  std::vector<std::string> first_errors, second_errors;
  std::thread side([&] { second_errors = work(other->conn(), root(), second); });
  first_errors = work(conn(), root(), first);
  side.join();

  EXPECT_EQ(first_errors, std::vector<std::string>{});
  EXPECT_EQ(second_errors, std::vector<std::string>{});
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 2 * kFilesEach);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT group_id) FROM documents"), 2 * kFilesEach);
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups WHERE section_id = '2_Протоколы'"), 2 * kFilesEach);

  // Every copy in the incoming folder is named by exactly one page row.
  std::set<std::string> named;
  auto st = common::sql::Statement::prepare(conn(), "SELECT stored_path FROM document_pages");
  ASSERT_TRUE(st);
  while (*st->step()) named.insert(*st->text(0));
  size_t copies = 0;
  for (const auto& e : fs::directory_iterator(project::incoming_folder_path(root(), "1_Схемы"))) {
    ++copies;
    EXPECT_TRUE(named.contains("1_Схемы/_Входящие/" + e.path().filename().string())) << e.path();
  }
  EXPECT_EQ(copies, named.size());
}

}  // namespace
}  // namespace groups_test
