/*
 * Tests catalogue::load_sections on a new project's four seeded rows, on rows whose values do not
 * read as the expected types, on an empty table and on a missing one. The listed helper turns each
 * section into id|name|sort_order and throws on failure, so a load error shows up as an exception
 * in the test.
 */
#include "core/catalogue/sections.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace {

std::vector<std::string> listed(common::sql::Connection& conn) {
  auto sections = catalogue::load_sections(conn);
  if (!sections) throw std::runtime_error(sections.error());
  std::vector<std::string> out;
  for (const auto& s : *sections) out.push_back(s.id + "|" + s.name + "|" + std::to_string(s.sort_order));
  return out;
}

TEST(LoadSections, NewProjectListsTheFourSeededSectionsInOrder) {
  testsupport::TempProject p;
  EXPECT_EQ(listed(p.conn()),
            (std::vector<std::string>{"1_Схемы|Схемы|1", "2_Протоколы|Протоколы|2", "3_Материалы|Материалы|3",
                                      "4_Рабочая документация|Рабочая документация|4"}));
}

TEST(LoadSections, UnreadableRowsAreLeftOutOthersKeepTheirPlace) {
  testsupport::TempProject p;
  // sort_order is declared INTEGER, so text that looks like a number would be converted; these
  // values keep their storage class.
  ASSERT_TRUE(
      p.conn().exec("INSERT INTO sections VALUES ('5_Свой', 'Свой', 3);"
                    "INSERT INTO sections VALUES ('text', 'bad', 'abc');"
                    "INSERT INTO sections VALUES ('real', 'bad', 2.5);"
                    "INSERT INTO sections VALUES ('big', 'bad', 2147483648);"
                    "INSERT INTO sections VALUES ('small', 'bad', -2147483649);"
                    "INSERT INTO sections VALUES ('blobname', x'00', 1);"
                    "INSERT INTO sections VALUES (x'41', 'blob id', 1);"
                    "INSERT INTO sections VALUES ('edge', 'Край', -2147483648);"));
  // NULL cannot be stored under NOT NULL; a table of the user's own could hold it.
  ASSERT_TRUE(
      p.conn().exec("PRAGMA writable_schema=ON;"
                    "UPDATE sqlite_master SET sql = replace(sql, 'sort_order INTEGER NOT NULL', 'sort_order INTEGER') "
                    "WHERE name = 'sections';"
                    "PRAGMA writable_schema=OFF;"));
  // Reopening the file makes SQLite read the edited schema, which is what lets the NULL row below
  // be inserted.
  auto reopened = testsupport::open_migrated_database(project::database_file_path(p.root()));
  ASSERT_TRUE(reopened.conn().exec("INSERT INTO sections VALUES ('null', 'bad', NULL)"));
  auto rows = listed(reopened.conn());
  // Text, real, out-of-range integers, blob ids or names and NULL are all dropped. -2147483648,
  // the smallest 32-bit integer, is kept and leads the list, while 2147483648 and -2147483649 lie
  // just outside that range. The rest follow by sort_order, with 3_Материалы before 5_Свой at 3.
  EXPECT_EQ(rows, (std::vector<std::string>{"edge|Край|-2147483648", "1_Схемы|Схемы|1", "2_Протоколы|Протоколы|2",
                                            "3_Материалы|Материалы|3", "5_Свой|Свой|3",
                                            "4_Рабочая документация|Рабочая документация|4"}));
}

TEST(LoadSections, EmptyTableAndPrepareFailure) {
  testsupport::TempProject p;
  // An empty table loads as an empty list, not an error.
  ASSERT_TRUE(p.conn().exec("DELETE FROM sections"));
  auto empty = catalogue::load_sections(p.conn());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  ASSERT_TRUE(p.conn().exec("DROP TABLE smart_batches; DROP TABLE documents; DROP TABLE groups; DROP TABLE sections"));
  // With sections gone, preparing the query fails and SQLite's message is passed through
  // unchanged.
  auto missing = catalogue::load_sections(p.conn());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no such table: sections");
}

}  // namespace
