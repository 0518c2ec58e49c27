/*
 * Tests group ids: the letter chosen from the section id, the six-digit padding, and the next id
 * taken from the highest existing key of that letter. The table cases show how keys that are not
 * clean numbers and keys longer than six digits affect which key counts as highest. The fixture
 * tests cover a number reused after deleting the highest key, inserts past M-999999, a clash on
 * the primary key, and a prepare error returned as the result.
 */
#include <gtest/gtest.h>

#include "core/catalogue/group_ids.hpp"
#include "core/catalogue/groups.hpp"
#include "groups_fixture.hpp"

namespace groups_test {
namespace {

// Only the four exact section ids get their own letter. Any difference in case or spaces, the
// empty id and unknown sections all give X.
TEST(GroupIdsLetter, SectionIdsMatchExactly) {
  const std::pair<const char*, char> cases[] = {
      {"1_Схемы", 'S'},     {"2_Протоколы", 'P'},  {"3_Материалы", 'M'}, {"4_Рабочая документация", 'R'},
      {"3_материалы", 'X'}, {"3_Материалы ", 'X'}, {" 1_Схемы", 'X'},    {"", 'X'},
      {"5_Прочее", 'X'},
  };
  for (const auto& [section, letter] : cases) EXPECT_EQ(catalogue::section_letter(section), letter) << section;
}

// Numbers are zero-padded to at least six digits and are never cut, so 1000000 comes out with
// seven.
TEST(GroupIdsFormat, PadsToSixDigitsAndWritesLongerNumbersInFull) {
  EXPECT_EQ(catalogue::format_group_id('M', 1), "M-000001");
  EXPECT_EQ(catalogue::format_group_id('S', 999999), "S-999999");
  EXPECT_EQ(catalogue::format_group_id('M', 1000000), "M-1000000");
}

class GroupIdsTest : public GroupsTest {};

TEST_F(GroupIdsTest, NextIdFollowsTheHighestKeyOfTheLetter) {
  struct Case {
    std::vector<std::string> keys;
    std::string section;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "3_Материалы", "M-000001"},
      {{"S-000007", "S-000003"}, "1_Схемы", "S-000008"},
      {{"P-000001", "P-000005"}, "2_Протоколы", "P-000006"},  // gaps are not filled
      {{"M-000010"}, "2_Протоколы", "P-000001"},              // other letters never count
      {{"R-000002"}, "4_Рабочая документация", "R-000003"},
      {{"X-000004"}, "3_материалы", "X-000005"},  // letter case makes another section
      {{"X-000004"}, "", "X-000005"},
      {{"M-999999"}, "3_Материалы", "M-1000000"},
      // Past six digits the longer key is the higher one, so numbering goes on.
      {{"M-999999", "M-1000000"}, "3_Материалы", "M-1000001"},
      {{"M-999999", "M-1000000", "M-1000001", "M-000005"}, "3_Материалы", "M-1000002"},
      {{"M-0000x1"}, "3_Материалы", "M-000001"},  // digits that do not parse restart at 1
      {{"M-M-000007"}, "3_Материалы", "M-000008"},
      {{"M-+000012"}, "3_Материалы", "M-000013"},
      {{"M-2147483648"}, "3_Материалы", "M-000001"},  // beyond 32 bits
      // Below M-1000000 text order alone decides, whatever the length of the key.
      {{"M-+000012", "M-000013"}, "3_Материалы", "M-000014"},
      {{"M-0000005", "M-000010"}, "3_Материалы", "M-000011"},
      {{"M-000001x", "M-000004"}, "3_Материалы", "M-000005"},
      {{"M-+000012", "M-1000000"}, "3_Материалы", "M-1000001"},
  };
  // Each case starts from an empty table. Every key is stored as a materials group, so only the
  // key's letter decides which section it counts for.
  for (const auto& c : cases) {
    sql("DELETE FROM groups");
    for (const auto& key : c.keys) put_group(key, kMaterials, key, false);
    auto next = catalogue::next_group_id(conn(), c.section);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(*next, c.expected) << "keys: " << ::testing::PrintToString(c.keys);
  }
}

// Only the highest remaining key matters. Deleting M-000002 leaves M-000004 next, but deleting
// M-000003 as well makes M-000001 the highest, so M-000002 is handed out again.
TEST_F(GroupIdsTest, DeletingTheHighestKeyGivesItsNumberOutAgain) {
  put_group("M-000001", kMaterials, "a", false);
  put_group("M-000002", kMaterials, "b", false);
  put_group("M-000003", kMaterials, "c", false);
  ASSERT_TRUE(catalogue::delete_group_record(conn(), "M-000002"));
  EXPECT_EQ(*catalogue::next_group_id(conn(), kMaterials), "M-000004");
  ASSERT_TRUE(catalogue::delete_group_record(conn(), "M-000003"));
  EXPECT_EQ(*catalogue::next_group_id(conn(), kMaterials), "M-000002");
}

// Each insert reads the new highest key: after M-999999 come M-1000000 and then M-1000001.
TEST_F(GroupIdsTest, InsertsPastSixDigitsKeepSucceeding) {
  put_group("M-999999", kMaterials, "last six-digit", false);
  auto first = catalogue::insert_group(conn(), kMaterials, "a");
  ASSERT_TRUE(first) << first.error();
  auto second = catalogue::insert_group(conn(), kMaterials, "b");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(first->id, "M-1000000");
  EXPECT_EQ(second->id, "M-1000001");
}

// As text, "M-0000x1" is above "M-000001" and its digits do not parse, so numbering restarts at
// M-000001. That key is taken, so the insert fails on the primary key instead of moving ahead.
TEST_F(GroupIdsTest, ATakenKeyFailsTheInsertOnThePrimaryKey) {
  put_group("M-0000x1", kMaterials, "garbage key", false);
  put_group("M-000001", kMaterials, "first", false);  // same length, below the garbage key in text order
  auto inserted = catalogue::insert_group(conn(), kMaterials, "new");
  ASSERT_FALSE(inserted);
  EXPECT_NE(inserted.error().find("UNIQUE constraint failed: groups.id"), std::string::npos) << inserted.error();
}

// Without the groups table the statement cannot be prepared, and SQLite's message is returned as
// the error.
TEST_F(GroupIdsTest, AStatementThatCannotBePreparedIsTheError) {
  sql("DROP TABLE groups");
  auto next = catalogue::next_group_id(conn(), kMaterials);
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error(), "no such table: groups");
}

}  // namespace
}  // namespace groups_test
