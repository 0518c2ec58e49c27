// Loading the documents a command names, in the order it names them.
#include <gtest/gtest.h>

#include "core/catalogue/document_list_json.hpp"
#include "core/catalogue/documents.hpp"
#include "tests/catalogue/groups_fixture.hpp"

namespace groups_test {
namespace {

// A repeated id comes back once for each time it is listed, so the result has as many entries as
// ids given.
TEST_F(GroupsTest, SelectedDocumentsLoadInTheOrderGiven) {
  put_group("M-000001", kMaterials, "a", false);
  auto d1 = put_document("M-000001", {});
  auto d2 = put_document("M-000001", {});
  auto docs = catalogue::load_selected_documents(conn(), {d2, d1, d2});
  ASSERT_TRUE(docs) << docs.error();
  ASSERT_EQ(docs->size(), 3u);
  EXPECT_EQ((*docs)[0].id, d2);
  EXPECT_EQ((*docs)[1].id, d1);
  EXPECT_EQ((*docs)[2].id, d2);

  // An empty list is refused with its own message instead of giving an empty result.
  auto none = catalogue::load_selected_documents(conn(), {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No documents selected");
  // With several unknown ids, the error names the first unknown one in list order.
  auto missing = catalogue::load_selected_documents(conn(), {d1, "DOC-000404", "DOC-000405"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Document not found: DOC-000404");
}

TEST_F(GroupsTest, SelectedDocumentsGroupsReadInTheOrderGiven) {
  put_group("M-000001", kMaterials, "a", false);
  auto d1 = put_document("M-000001", {});
  auto d2 = put_document("M-000001", {});
  // With d2's group cleared, a document without a group is still returned, with an empty group_id.
  sql("UPDATE documents SET group_id = NULL WHERE id = '" + d2 + "'");
  auto groups = catalogue::selected_document_groups(conn(), {d2, d1, d2});
  ASSERT_TRUE(groups) << groups.error();
  ASSERT_EQ(groups->size(), 3u);
  EXPECT_EQ((*groups)[0].id, d2);
  EXPECT_EQ((*groups)[0].group_id, std::nullopt);
  EXPECT_EQ((*groups)[1].id, d1);
  EXPECT_EQ((*groups)[1].group_id, std::optional<std::string>("M-000001"));
  EXPECT_EQ((*groups)[2].id, d2);

  auto none = catalogue::selected_document_groups(conn(), {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No documents selected");
  // The unknown ids are listed in the opposite order from the first test, and DOC-000405 is
  // reported because it comes first in the list.
  auto missing = catalogue::selected_document_groups(conn(), {d1, "DOC-000405", "DOC-000404"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Document not found: DOC-000405");
}

}  // namespace
}  // namespace groups_test
