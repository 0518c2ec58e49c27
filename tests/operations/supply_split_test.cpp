/*
 * Tests split_into_single_document_supplies, which gives each selected document its own new
 * incoming materials group. The new group is named after the document's original file name and
 * uses the incoming folder as its folder path. Only group rows and document assignments change:
 * page paths and files stay as they are. incoming_supply creates the groups that each test needs,
 * and incoming_document adds a one-page document to a group with a given original name.
 */
#include <gtest/gtest.h>

#include "core/catalogue/group_ids.hpp"
#include "core/operations/supply_split.hpp"
#include "tests/catalogue/groups_fixture.hpp"

namespace groups_test {
namespace {

constexpr const char* kIn = "3_Материалы/_Входящие/";

class SupplySplitTest : public Groups2Test {
 protected:
  void incoming_supply() {
    put_group("M-000004", kMaterials, "Входящая", true, std::string("3_Материалы/_Входящие"));
    // Ids 4 and 5 are taken, so the new groups start at M-000006.
    put_group("M-000005", kMaterials, "Подтверждённая", false, std::string("3_Материалы/M001"));
    put_group("S-000001", kSchemes, "Схемы", true, std::string("1_Схемы/_Входящие"));
  }
  std::string incoming_document(const std::optional<std::string>& original_name,
                                const std::string& group = "M-000004") {
    auto id = put_document(group, {{"a.jpg", std::string(kIn) + "a.jpg"}});
    // std::nullopt stores NULL, which the naming rule must handle.
    common::sql::execute(conn(), "UPDATE documents SET original_name = ?1 WHERE id = ?2", original_name, id);
    return id;
  }
};

TEST_F(SupplySplitTest, EachDocumentGetsAnIncomingSupplyNamedAfterItsFile) {
  incoming_supply();
  struct Case {
    std::optional<std::string> original_name;
    std::string name;  // "" for the document id
  };
  // A name is the part after the last "/" or "\" with its last extension removed, then trimmed.
  // ".pdf" has no extension and stays; "  .pdf" leaves only spaces, which trim to empty, so the
  // document id is used. A repeated name is allowed.
  const std::vector<Case> cases = {
      {"Сертификат 123.pdf", "Сертификат 123"},
      {"archive.tar.gz", "archive.tar"},
      {".pdf", ".pdf"},
      {"  .pdf", ""},
      {std::nullopt, ""},
      {"C:\\Сканы\\ Паспорт 7 .jpg", "Паспорт 7"},
      {"Сертификат 123.pdf", "Сертификат 123"},
  };
  std::vector<std::string> ids;
  for (const auto& c : cases) ids.push_back(incoming_document(c.original_name));
  const auto paths_before = snapshot().rows.at("document_pages");

  auto groups = operations::split_into_single_document_supplies(conn(), ids);
  ASSERT_TRUE(groups) << groups.error();
  ASSERT_EQ(groups->size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& g = (*groups)[i];
    SCOPED_TRACE(ids[i]);
    // New ids follow the selection order: M-000006, M-000007 and so on.
    EXPECT_EQ(g.id, catalogue::format_group_id('M', static_cast<int64_t>(6 + i)));
    EXPECT_EQ(g.name, cases[i].name.empty() ? ids[i] : cases[i].name);
    EXPECT_TRUE(g.is_incoming);
    EXPECT_EQ(g.section_id, kMaterials);
    EXPECT_EQ(g.folder_path, "3_Материалы/_Входящие");
    EXPECT_EQ(group(g.id).name, g.name);
    const std::vector<std::pair<std::string, int32_t>> order = {{ids[i], 0}};
    EXPECT_EQ(order_of(g.id), order);
  }
  // The emptied source group is kept.
  EXPECT_TRUE(has_group("M-000004"));
  EXPECT_TRUE(order_of("M-000004").empty());
  // The page rows are unchanged, so no stored path or file moved.
  EXPECT_EQ(snapshot().rows.at("document_pages"), paths_before);
}

TEST_F(SupplySplitTest, ASelectionOutsideIncomingMaterialSuppliesCreatesNothing) {
  incoming_supply();
  auto good = incoming_document("a.pdf");
  auto confirmed = incoming_document("b.pdf", "M-000005");
  auto scheme = incoming_document("c.pdf", "S-000001");
  auto loose = incoming_document("d.pdf");
  sql("UPDATE documents SET group_id = NULL WHERE id = '" + loose + "'");
  auto orphan = incoming_document("e.pdf");
  // Turning foreign keys off lets orphan point at a group that does not exist.
  sql("PRAGMA foreign_keys = OFF");
  sql("UPDATE documents SET group_id = 'M-000404' WHERE id = '" + orphan + "'");
  sql("PRAGMA foreign_keys = ON");
  const std::string outside = "Selected documents must belong to incoming material supplies";
  // Checks run in this order: an empty selection, then an unknown id, then membership. Confirmed,
  // scheme, ungrouped and orphaned documents all get the same message.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      // clang-format off
      {{}, "No documents selected"},
      {{good, "DOC-000404"}, "Document not found: DOC-000404"},
      {{good, confirmed}, outside},
      {{good, scheme}, outside},
      {{good, loose}, outside},
      {{good, orphan}, outside},
      // clang-format on
  };
  const auto before = snapshot();
  for (const auto& [ids, error] : cases) {
    SCOPED_TRACE(error);
    auto groups = operations::split_into_single_document_supplies(conn(), ids);
    ASSERT_FALSE(groups);
    EXPECT_EQ(groups.error(), error);
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(SupplySplitTest, AFailedAssignmentRollsBackEveryNewSupply) {
  incoming_supply();
  auto a = incoming_document("a.pdf");
  auto b = incoming_document("b.pdf");
  // The update of b fails after a's new group was created and assigned, so everything must roll
  // back and no transaction may stay open.
  sql("CREATE TRIGGER boom_second BEFORE UPDATE ON documents WHEN NEW.id = '" + b +
      "' BEGIN SELECT RAISE(ABORT,'boom'); END");
  const auto before = snapshot();
  auto groups = operations::split_into_single_document_supplies(conn(), {a, b});
  ASSERT_FALSE(groups);
  EXPECT_EQ(groups.error(), "boom");
  EXPECT_FALSE(conn().in_transaction());
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace groups_test
