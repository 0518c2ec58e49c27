/*
 * Tests duplicate_group_with_documents. The function makes a new group that carries over every
 * described field of the source, takes a fresh supply folder, and copies each document with its
 * page files into that folder. Copied documents get new ids and a sort order counted from 0 in the
 * source's order. An incoming group is copied into the same incoming folder, and a name clash
 * there gives the copy a numbered file name. The last test breaks the operation at a missing file,
 * a failed copy, a failed mkdir, a failed group update and a failed page insert, and each time
 * expects rows and files exactly as before the call.
 */
#include <gtest/gtest.h>

#include "common/fs.hpp"
#include "core/operations/group_duplicate.hpp"
#include "tests/catalogue/groups_fixture.hpp"

namespace groups_test {
namespace {

using common::fs::FaultyFileSystem;
using common::fs::Op;
using common::fs::ScopedFileSystem;

constexpr const char* kSupply = "3_Материалы/M002/";
constexpr const char* kIn = "3_Материалы/_Входящие/";

// Builds on Groups2Test, whose helpers create groups, documents and files and read them back for
// the checks.
class GroupDuplicateTest : public Groups2Test {
 protected:
  // Confirmed supply M-000001 in 3_Материалы/M002 with three documents (order 2, 3, 1) and a
  // described supplier, volume and unit; M003 is taken on disk.
  void confirmed_supply() {
    put_group("M-000001", kMaterials, "Поставка 1", false, std::string("3_Материалы/M002"));
    // Fills every descriptive column, so the duplicate test can check that each one is carried
    // over.
    sql("UPDATE groups SET supplier = 'ООО Бетон', note = 'н', material_category = 'Бетон', "
        "material_subtype = 'М300', organization = 'СМУ', received_date = '2026-02-01', volume = 12.5, unit = 'м3'");
    // M002 is held by the group and M003 exists only on disk. The copy gets M004 rather than the
    // free M001, so the new number goes past the highest one taken.
    fs::create_directories(root() / "3_Материалы/M003");
    // Three documents, each with one page file of its own in the supply folder.
    for (int i = 1; i <= 3; ++i) {
      const std::string name = "скан" + std::to_string(i) + ".jpg";
      put_file(std::string(kSupply) + name, "page" + std::to_string(i));
      docs.push_back(put_document("M-000001", {{name, std::string(kSupply) + name}}));
    }
    // Sort order 9 puts the first document last, giving the order scan2, scan3, scan1.
    sql("UPDATE documents SET sort_order = 9 WHERE id = '" + docs[0] + "'");
  }
  // The ids of the three source documents, in the order they were made.
  std::vector<std::string> docs;
};

TEST_F(GroupDuplicateTest, AConfirmedSupplyIsRepeatedWithANewFolderAndCopiedDocuments) {
  confirmed_supply();
  auto copy = operations::duplicate_group_with_documents(conn(), root(), "M-000001");
  ASSERT_TRUE(copy) << copy.error();
  // Group ids continue from the source's number: M-000001 gives M-000002.
  EXPECT_EQ(copy->id, "M-000002");
  EXPECT_EQ(copy->name, "Копия — Поставка 1");
  EXPECT_EQ(copy->section_id, kMaterials);
  EXPECT_FALSE(copy->is_incoming);
  EXPECT_EQ(copy->folder_path, "3_Материалы/M004");
  EXPECT_EQ(copy->supplier, "ООО Бетон");
  EXPECT_EQ(copy->note, "н");
  EXPECT_EQ(copy->material_category, "Бетон");
  EXPECT_EQ(copy->material_subtype, "М300");
  EXPECT_EQ(copy->organization, "СМУ");
  EXPECT_EQ(copy->received_date, "2026-02-01");
  EXPECT_EQ(copy->volume, 12.5);
  EXPECT_EQ(copy->unit, "м3");
  EXPECT_EQ(copy->doc_count, 0);
  EXPECT_EQ(copy->created_at, kFixedTimeText);

  // The copies take the ids after the three source documents, DOC-000004 to DOC-000006. Their sort
  // orders 0, 1, 2 follow the source order, so DOC-000004 is the copy of scan2 and DOC-000006 the
  // copy of scan1.
  const std::vector<std::pair<std::string, int32_t>> order = {{"DOC-000004", 0}, {"DOC-000005", 1}, {"DOC-000006", 2}};
  EXPECT_EQ(order_of("M-000002"), order);
  EXPECT_EQ(stored_paths("DOC-000004"), std::vector<std::string>{"3_Материалы/M004/скан2.jpg"});
  EXPECT_EQ(stored_paths("DOC-000006"), std::vector<std::string>{"3_Материалы/M004/скан1.jpg"});
  // The new folder starts empty, so every copied file keeps its name.
  EXPECT_EQ(entries("3_Материалы/M004"), (std::vector<std::string>{"скан1.jpg", "скан2.jpg", "скан3.jpg"}));
  // The source group keeps all three of its documents.
  EXPECT_EQ(order_of("M-000001").size(), 3u);

  // Copying the copy adds the prefix a second time and takes the next folder number, M005.
  auto again = operations::duplicate_group_with_documents(conn(), root(), copy->id);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->name, "Копия — Копия — Поставка 1");
  EXPECT_EQ(again->folder_path, "3_Материалы/M005");
}

TEST_F(GroupDuplicateTest, AnIncomingSupplyIsRepeatedInTheIncomingFolder) {
  // The name's surrounding spaces are kept as they are; the copy's name only gains the prefix.
  put_group("M-000001", kMaterials, "  Входящая ", true, std::string("3_Материалы/_Входящие"));
  put_file(std::string(kIn) + "scan.pdf", "%PDF");
  auto doc = put_document("M-000001", {{"scan.pdf", std::string(kIn) + "scan.pdf"}}, true);
  auto copy = operations::duplicate_group_with_documents(conn(), root(), "M-000001");
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(copy->name, "Копия —   Входящая ");
  EXPECT_TRUE(copy->is_incoming);
  EXPECT_EQ(copy->folder_path, "3_Материалы/_Входящие");
  auto copies = order_of(copy->id);
  ASSERT_EQ(copies.size(), 1u);
  // The copy shares the incoming folder with its source, so the name clashes and gets " (1)"
  // before the extension. The source row keeps its own file.
  EXPECT_EQ(stored_paths(copies[0].first), std::vector<std::string>{std::string(kIn) + "scan (1).pdf"});
  EXPECT_EQ(stored_paths(doc), std::vector<std::string>{std::string(kIn) + "scan.pdf"});
}

TEST_F(GroupDuplicateTest, AGroupWithoutDocumentsOrFolderGetsAnEmptyFolderOfItsOwn) {
  // With no folder and nothing else taken, the copy gets folder number 1 and an empty folder is
  // created for it.
  put_group("M-000001", kMaterials, "Пустая", false);
  auto copy = operations::duplicate_group_with_documents(conn(), root(), "M-000001");
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(copy->folder_path, "3_Материалы/M001");
  EXPECT_TRUE(fs::is_directory(root() / "3_Материалы/M001"));
  EXPECT_TRUE(fs::is_empty(root() / "3_Материалы/M001"));
  EXPECT_TRUE(order_of(copy->id).empty());

  // An unknown id is refused with a message naming it.
  auto missing = operations::duplicate_group_with_documents(conn(), root(), "M-000404");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Group not found: M-000404");
}

TEST_F(GroupDuplicateTest, AFailedCopyTakesAwayTheNewGroupAndItsFolder) {
  confirmed_supply();
  const auto before = snapshot();
  {
    SCOPED_TRACE("a page file is missing");
    // Moves the third page file out of the folder, so the failure comes after two pages could
    // already have been copied. The error names the missing source path, and the file is put back
    // before the state is compared.
    fs::rename(root() / kSupply / "скан3.jpg", root() / "elsewhere.jpg");
    auto copy = operations::duplicate_group_with_documents(conn(), root(), "M-000001");
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), "File not found: " + (root() / kSupply / "скан3.jpg").string());
    fs::rename(root() / "elsewhere.jpg", root() / kSupply / "скан3.jpg");
    EXPECT_EQ(snapshot(), before);
  }
  {
    SCOPED_TRACE("a copy fails");
    FaultyFileSystem faulty;
    ScopedFileSystem scoped(faulty);
    // The third copy fails, so the two page files already copied must be taken away again.
    faulty.fail_nth(Op::Copy, 3);
    auto copy = operations::duplicate_group_with_documents(conn(), root(), "M-000001");
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), "Input/output error (os error 5)");
    EXPECT_EQ(snapshot(), before);
  }
  {
    SCOPED_TRACE("the supply folder cannot be made");
    FaultyFileSystem faulty;
    ScopedFileSystem scoped(faulty);
    // The first mkdir, which makes the new supply folder, fails.
    faulty.fail_nth(Op::Mkdir, 1);
    auto copy = operations::duplicate_group_with_documents(conn(), root(), "M-000001");
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), "Input/output error (os error 5)");
    EXPECT_EQ(snapshot(), before);
  }
  {
    SCOPED_TRACE("the group's fields cannot be written");
    // Makes updates of groups fail with "boom". The trigger is dropped afterwards under the name
    // boom_groups.
    break_updates_of("groups");
    auto copy = operations::duplicate_group_with_documents(conn(), root(), "M-000001");
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), "boom");
    sql("DROP TRIGGER boom_groups");
    EXPECT_EQ(snapshot(), before);
  }
  {
    SCOPED_TRACE("the rows cannot be written");
    // Breaks inserts of page rows after the group and its folder could already be in place. This
    // is the last case, so its trigger is not dropped.
    break_inserts_of("document_pages");
    auto copy = operations::duplicate_group_with_documents(conn(), root(), "M-000001");
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), "boom");
    EXPECT_EQ(snapshot(), before);
  }
}

}  // namespace
}  // namespace groups_test
