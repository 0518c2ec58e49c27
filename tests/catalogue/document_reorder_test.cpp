/*
 * Tests reordering a group's documents. The given id list gives each listed document of the group
 * its index as sort_order, and the call returns the group in its new order. Ids from other groups
 * and unknown ids are skipped but still use up an index. An empty list or an unknown group changes
 * nothing, and a failed update leaves the old order with no transaction left open.
 */
#include <gtest/gtest.h>

#include "core/catalogue/document_reorder.hpp"
#include "groups_fixture.hpp"

namespace groups_test {
namespace {

class DocumentReorderTest : public Groups2Test {
 protected:
  // Group M-000001 holding DOC-000003, DOC-000005 and DOC-000007 at 0, 1, 2; DOC-000004 in M-000002.
  void three_documents() {
    put_group("M-000001", kMaterials, "Поставка", false);
    put_group("M-000002", kMaterials, "Другая", false);
    for (const char* id : {"DOC-000003", "DOC-000005", "DOC-000007"}) {
      // sort_order is computed in SQL from the id's last digit: '3' gives 0/2 = 0, '5' gives 2/2 =
      // 1, and '7' gives 4/2 = 2.
      sql(std::string("INSERT INTO documents (id, group_id, status, page_count, created_at, updated_at, sort_order) "
                      "VALUES ('") +
          id + "', 'M-000001', 'pending', 0, '2020-01-01 00:00:00', '2020-01-01 00:00:00', " +
          std::to_string(id[9] - '3') + " / 2)");
    }
    sql("INSERT INTO documents (id, group_id, status, page_count, created_at, updated_at, sort_order) VALUES "
        "('DOC-000004', 'M-000002', 'pending', 0, '2020-01-01 00:00:00', '2020-01-01 00:00:00', 9)");
  }
  static std::vector<std::string> ids(const std::vector<records::Document>& docs) {
    std::vector<std::string> out;
    for (const auto& d : docs) out.push_back(d.id);
    return out;
  }
};

TEST_F(DocumentReorderTest, TheListGivesEachDocumentItsPosition) {
  three_documents();
  auto docs = catalogue::reorder_group_documents(conn(), "M-000001", {"DOC-000007", "DOC-000003", "DOC-000005"});
  ASSERT_TRUE(docs) << docs.error();
  EXPECT_EQ(ids(*docs), (std::vector<std::string>{"DOC-000007", "DOC-000003", "DOC-000005"}));
  // The positions follow the list's indexes, and a moved document's updated_at takes the fixture's
  // fixed time text.
  const std::vector<std::pair<std::string, int32_t>> order = {{"DOC-000007", 0}, {"DOC-000003", 1}, {"DOC-000005", 2}};
  EXPECT_EQ(order_of("M-000001"), order);
  EXPECT_EQ(document("DOC-000007").updated_at, kFixedTimeText);
}

TEST_F(DocumentReorderTest, ForeignIdsKeepTheirPositionButChangeNothing) {
  three_documents();
  auto docs =
      catalogue::reorder_group_documents(conn(), "M-000001", {"DOC-000005", "DOC-000004", "DOC-000003", "DOC-000404"});
  ASSERT_TRUE(docs) << docs.error();
  // DOC-000007 was left out: it keeps 2 and shares it with DOC-000003, the id decides.
  const std::vector<std::pair<std::string, int32_t>> order = {{"DOC-000005", 0}, {"DOC-000003", 2}, {"DOC-000007", 2}};
  EXPECT_EQ(order_of("M-000001"), order);
  EXPECT_EQ(ids(*docs), (std::vector<std::string>{"DOC-000005", "DOC-000003", "DOC-000007"}));
  // The foreign DOC-000004 keeps its position 9 and its old time. DOC-000007, left out of the
  // list, is not written either.
  EXPECT_EQ(document("DOC-000004").sort_order, 9);
  EXPECT_EQ(document("DOC-000004").updated_at, "2020-01-01 00:00:00");
  EXPECT_EQ(document("DOC-000007").updated_at, "2020-01-01 00:00:00");
}

TEST_F(DocumentReorderTest, EmptyListsAndUnknownGroupsChangeNothing) {
  three_documents();
  const auto before = snapshot();
  // An empty list returns the group as it stands, in the seeded order.
  auto same = catalogue::reorder_group_documents(conn(), "M-000001", {});
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(ids(*same), (std::vector<std::string>{"DOC-000003", "DOC-000005", "DOC-000007"}));
  auto none = catalogue::reorder_group_documents(conn(), "M-000404", {"DOC-000005", "DOC-000003"});
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(snapshot(), before);
}

TEST_F(DocumentReorderTest, AFailedWriteKeepsTheOldOrder) {
  three_documents();
  // The trigger aborts only the last update in the list, which comes after DOC-000007 and
  // DOC-000003 have already been given new positions.
  sql("CREATE TRIGGER boom_last BEFORE UPDATE ON documents WHEN NEW.id = 'DOC-000005' "
      "BEGIN SELECT RAISE(ABORT,'boom'); END");
  const auto before = snapshot();
  auto docs = catalogue::reorder_group_documents(conn(), "M-000001", {"DOC-000007", "DOC-000003", "DOC-000005"});
  ASSERT_FALSE(docs);
  EXPECT_EQ(docs.error(), "boom");
  EXPECT_FALSE(conn().in_transaction());
  // Equal snapshots show that those earlier updates were undone together with the failed one.
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace groups_test
