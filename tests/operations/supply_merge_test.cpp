/*
 * Tests operations::merge_supplies, which moves every document of a source supply into a target
 * supply of the same section and then deletes the source group. Documents are appended after the
 * target's documents in the source's sort order. When the target has its own supply folder, their
 * files are renamed into it under their page names; when the target is incoming, files and paths
 * stay where they are. The data come from two_supplies, and refusals and failures are checked
 * against a snapshot.
 */
#include <gtest/gtest.h>

#include "common/fs.hpp"
#include "core/operations/supply_merge.hpp"
#include "tests/catalogue/groups_fixture.hpp"

namespace groups_test {
namespace {

using common::fs::FaultyFileSystem;
using common::fs::Op;
using common::fs::ScopedFileSystem;

constexpr const char* kIn = "3_Материалы/_Входящие/";
// This is the folder of the confirmed supply M-000002.
constexpr const char* kConfirmed = "3_Материалы/M007/";

class SupplyMergeTest : public Groups2Test {
 protected:
  // Incoming M-000001 with three documents; confirmed M-000002 with documents at 0 and 1.
  void two_supplies() {
    put_group("M-000001", kMaterials, "Входящая", true, std::string("3_Материалы/_Входящие"));
    put_group("M-000002", kMaterials, "Поставка", false, std::string("3_Материалы/M007"));
    put_group("S-000001", kSchemes, "Схемы", false, std::string("1_Схемы/S001"));
    for (int i = 1; i <= 3; ++i) {
      const std::string file = std::string(kIn) + "in" + std::to_string(i) + ".jpg";
      put_file(file, "in" + std::to_string(i));
      incoming.push_back(put_document("M-000001", {{"лист" + std::to_string(i) + ".jpg", file}}));
    }
    for (int i = 1; i <= 2; ++i) {
      const std::string file = std::string(kConfirmed) + "c" + std::to_string(i) + ".jpg";
      put_file(file, "c" + std::to_string(i));
      confirmed.push_back(put_document("M-000002", {{"c" + std::to_string(i) + ".jpg", file}}));
    }
    // The incoming documents in the order 3, 1, 2.
    sql("UPDATE documents SET sort_order = -1 WHERE id = '" + incoming[2] + "'");
    sql("UPDATE documents SET sort_order = 5 WHERE id = '" + incoming[1] + "'");
  }
  std::vector<std::string> incoming, confirmed;
};

TEST_F(SupplyMergeTest, RefusalsTouchNothing) {
  two_supplies();
  // M-000003 has no documents, which is what the last refusal needs.
  put_group("M-000003", kMaterials, "Пустая", false);
  // The order of checks shows here: the same id is refused before lookup, a missing source is
  // reported before a missing target, and the section check comes before the emptiness check.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"M-000001", "M-000001", "Choose a different target supply"},
      {"M-000404", "M-000405", "Group not found: M-000404"},
      {"M-000001", "M-000405", "Group not found: M-000405"},
      {"M-000001", "S-000001", "Supplies must belong to the same section"},
      {"M-000003", "M-000002", "Source supply has no documents"},
  };
  const auto before = snapshot();
  for (const auto& [source, target, error] : cases) {
    SCOPED_TRACE(error);
    auto merged = operations::merge_supplies(conn(), root(), source, target);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error(), error);
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(SupplyMergeTest, AnIncomingSupplyMergedIntoAConfirmedOneBringsItsFiles) {
  two_supplies();
  auto merged = operations::merge_supplies(conn(), root(), "M-000001", "M-000002");
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(merged->id, "M-000002");
  EXPECT_EQ(merged->name, "Поставка");
  EXPECT_EQ(merged->doc_count, 0);
  EXPECT_FALSE(has_group("M-000001"));
  const std::vector<std::pair<std::string, int32_t>> order = {
      {confirmed[0], 0}, {confirmed[1], 1}, {incoming[2], 2}, {incoming[0], 3}, {incoming[1], 4}};
  EXPECT_EQ(order_of("M-000002"), order);
  // Files are renamed to their page names inside M007, which leaves the incoming folder empty.
  EXPECT_EQ(stored_paths(incoming[0]), std::vector<std::string>{std::string(kConfirmed) + "лист1.jpg"});
  EXPECT_TRUE(file_has(std::string(kConfirmed) + "лист3.jpg", "in3"));
  EXPECT_TRUE(fs::is_empty(root() / kIn));
}

TEST_F(SupplyMergeTest, AConfirmedSupplyMergedIntoAnIncomingOneLeavesItsFolderBehind) {
  two_supplies();
  auto merged = operations::merge_supplies(conn(), root(), "M-000002", "M-000001");
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_FALSE(has_group("M-000002"));
  EXPECT_EQ(order_of("M-000001").size(), 5u);
  // When the target is incoming, stored paths are unchanged, so both files stay in M007.
  EXPECT_EQ(stored_paths(confirmed[0]), std::vector<std::string>{std::string(kConfirmed) + "c1.jpg"});
  EXPECT_EQ(entries("3_Материалы/M007"), (std::vector<std::string>{"c1.jpg", "c2.jpg"}));
}

TEST_F(SupplyMergeTest, AFailedMoveKeepsTheSourceAndAFailedDeleteKeepsItEmpty) {
  two_supplies();
  const auto before = snapshot();
  {
    FaultyFileSystem faulty;
    ScopedFileSystem scoped(faulty);
    // The second rename fails after the first file has moved; that file goes back and the rows are
    // untouched, as the snapshot check after the block shows.
    faulty.fail_nth(Op::Rename, 2);
    auto merged = operations::merge_supplies(conn(), root(), "M-000001", "M-000002");
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error(), "Input/output error (os error 5)");
  }
  EXPECT_EQ(snapshot(), before);

  // Deleting the source fails only after the move has committed, so the source survives but is
  // empty and the target holds all five documents.
  sql("CREATE TRIGGER boom_delete BEFORE DELETE ON groups BEGIN SELECT RAISE(ABORT,'boom'); END");
  auto merged = operations::merge_supplies(conn(), root(), "M-000001", "M-000002");
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error(), "boom");
  EXPECT_TRUE(has_group("M-000001"));
  EXPECT_TRUE(order_of("M-000001").empty());
  EXPECT_EQ(order_of("M-000002").size(), 5u);
}

// Another program may put a document into the source once the merge's move has committed and
// before the source goes; that document must keep a group instead of being left in none.
TEST_F(SupplyMergeTest, ADocumentPutIntoTheSourceMeanwhileKeepsItsGroup) {
  two_supplies();
  // Fires as the move writes its last document: the other program's change lands with it.
  sql("CREATE TRIGGER other_program AFTER UPDATE OF group_id ON documents WHEN NEW.id = '" + incoming[1] +
      "' BEGIN UPDATE documents SET group_id = 'M-000001' WHERE id = '" + confirmed[0] + "'; END");
  auto merged = operations::merge_supplies(conn(), root(), "M-000001", "M-000002");
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_TRUE(has_group("M-000001"));
  EXPECT_EQ(order_of("M-000001").size(), 1u);
  EXPECT_EQ(order_of("M-000002").size(), 4u);
}

}  // namespace
}  // namespace groups_test
