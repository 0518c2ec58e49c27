/*
 * Tests incoming groups and each section's holding group. HoldingGroupsTest adds a count of the
 * groups table so a test can tell whether a call inserted a row. The cases show the incoming
 * folder chosen by section, and a holding group reused only when an incoming group of the same
 * section has the exact name. Names held by confirmed groups push it along a numbered sequence. A
 * failed insert ends the lookup without adding a row.
 */
#include <gtest/gtest.h>

#include "core/catalogue/group_ids.hpp"
#include "core/catalogue/groups.hpp"
#include "core/catalogue/holding_groups.hpp"
#include "groups_fixture.hpp"

namespace groups_test {
namespace {

class HoldingGroupsTest : public GroupsTest {
 protected:
  // Counts the rows of the groups table, used to show whether a call inserted a group.
  int64_t group_rows() {
    auto st = common::sql::Statement::prepare(conn(), "SELECT COUNT(*) FROM groups");
    EXPECT_TRUE(st && *st->step());
    return *st->i64(0);
  }
};

TEST_F(HoldingGroupsTest, IncomingGroupLivesInTheSectionsIncomingFolder) {
  struct Case {
    const char* section;
    const char* id;
    const char* folder;
  };
  // A section without a folder of its own (5_Прочее here) uses the materials incoming folder and
  // takes the letter X.
  const Case cases[] = {
      {kSchemes, "S-000001", "1_Схемы/_Входящие"},
      {kMaterials, "M-000001", "3_Материалы/_Входящие"},
      {"5_Прочее", "X-000001", "3_Материалы/_Входящие"},
  };
  sql("INSERT INTO sections VALUES ('5_Прочее', 'Прочее', 5)");
  for (const auto& c : cases) {
    // The name keeps its surrounding spaces, as the read-back confirms.
    auto g = catalogue::create_incoming_group(conn(), c.section, " Партия ");
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(g->id, c.id);
    EXPECT_TRUE(g->is_incoming);
    EXPECT_EQ(g->folder_path, c.folder);
    EXPECT_EQ(g->created_at, kFixedTimeText);
    auto read = catalogue::get_group(conn(), g->id);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->name, " Партия ");
    EXPECT_TRUE((*read)->is_incoming);
    EXPECT_EQ((*read)->folder_path, c.folder);
  }
}

// The second request returns the same group instead of adding one, so the table holds a single
// row.
TEST_F(HoldingGroupsTest, TheFirstRequestCreatesItAndLaterOnesReturnIt) {
  auto first = catalogue::get_or_create_holding_group(conn(), kMaterials);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->name, "Неразобранные");
  EXPECT_TRUE(first->is_incoming);
  auto again = catalogue::get_or_create_holding_group(conn(), kMaterials);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(group_rows(), 1);
}

TEST_F(HoldingGroupsTest, NamesHeldByConfirmedGroupsMoveTheSequenceOn) {
  struct Case {
    std::vector<std::pair<std::string, bool>> existing;  // name, incoming
    std::string expected;
    bool created;
  };
  // For example, confirmed groups named "Неразобранные" and "Неразобранные входящие" give
  // "Неразобранные входящие 2". An incoming group already holding a name in the sequence is
  // returned instead of creating one.
  const std::vector<Case> cases = {
      {{{"Неразобранные", false}}, "Неразобранные входящие", true},
      {{{"Неразобранные", false}, {"Неразобранные входящие", false}}, "Неразобранные входящие 2", true},
      {{{"Неразобранные", false}, {"Неразобранные входящие", false}, {"Неразобранные входящие 2", false}},
       "Неразобранные входящие 3",
       true},
      {{{"Неразобранные", false}, {"Неразобранные", true}}, "Неразобранные", false},
      {{{"Неразобранные", false}, {"Неразобранные входящие", true}}, "Неразобранные входящие", false},
      // Exact names only: these neither stop nor move the sequence.
      {{{"неразобранные", false}, {"Неразобранные ", false}, {"Неразобранные входящие 1", true}},
       "Неразобранные",
       true},
  };
  for (const auto& c : cases) {
    // Clearing the table makes every case number its groups from M-000001 again.
    sql("DELETE FROM groups");
    int n = 0;
    for (const auto& [name, incoming] : c.existing)
      put_group(catalogue::format_group_id('M', ++n), kMaterials, name, incoming);
    // Present in every case, and never returned for materials although it has the bare holding
    // name.
    put_group("S-000001", kSchemes, "Неразобранные", true);  // another section's holding group
    auto g = catalogue::get_or_create_holding_group(conn(), kMaterials);
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(g->name, c.expected);
    EXPECT_TRUE(g->is_incoming);
    EXPECT_EQ(g->section_id, kMaterials);
    // Expected rows: the case's groups, the schemes group, plus one when a holding group was
    // created.
    EXPECT_EQ(group_rows(), static_cast<int64_t>(c.existing.size()) + 1 + (c.created ? 1 : 0)) << c.expected;
  }
}

// The confirmed group forces a create, the trigger makes that insert fail, and the error is
// returned with nothing inserted.
TEST_F(HoldingGroupsTest, AFailureEndsTheSearchWithoutCreating) {
  put_group("M-000001", kMaterials, "Неразобранные", false);
  sql("CREATE TRIGGER boom BEFORE INSERT ON groups BEGIN SELECT RAISE(ABORT,'boom'); END");
  auto g = catalogue::get_or_create_holding_group(conn(), kMaterials);
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error(), "boom");
  EXPECT_EQ(group_rows(), 1);
}

// Index 0 is the bare name, 1 adds "входящие" and from 2 on the number is appended. For the name
// check, surrounding whitespace is ignored but letter case counts, and a number after the bare
// name ("Неразобранные 2") does not match.
TEST(HoldingGroupNames, SequenceAndTheTestUsedAtProjectOpen) {
  EXPECT_EQ(catalogue::holding_group_name(0), "Неразобранные");
  EXPECT_EQ(catalogue::holding_group_name(1), "Неразобранные входящие");
  EXPECT_EQ(catalogue::holding_group_name(2), "Неразобранные входящие 2");
  EXPECT_EQ(catalogue::holding_group_name(10), "Неразобранные входящие 10");

  // clang-format off
  const std::pair<const char*, bool> cases[] = {
      {"Неразобранные", true},           {"  Неразобранные \t", true},  {"Неразобранные входящие", true},
      {"Неразобранные входящие 3", true}, {" Неразобранные входящие", true},
      {"неразобранные", false},          {"Неразобранные 2", false},    {"Поставка", false},
      {"", false},
  };
  // clang-format on
  for (const auto& [name, holding] : cases) EXPECT_EQ(catalogue::is_holding_group_name(name), holding) << name;
}

}  // namespace
}  // namespace groups_test
