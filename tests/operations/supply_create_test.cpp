/*
 * Tests operations::create_supply_with_documents, which builds a new supply group in a section
 * from selected documents, either copying them or moving them. Each test first calls
 * incoming_supply, then checks the returned group, the sort order of its documents, the stored
 * page paths and the files on disk. Refused or failed calls are compared with a snapshot taken
 * beforehand, so any error must leave database rows and files exactly as they were.
 */
#include <gtest/gtest.h>

#include "common/fs.hpp"
#include "core/operations/supply_create.hpp"
#include "tests/catalogue/groups_fixture.hpp"

namespace groups_test {
namespace {

using common::fs::FaultyFileSystem;
using common::fs::Op;
using common::fs::ScopedFileSystem;

// The trailing slash lets file names be appended directly to build stored paths.
constexpr const char* kIn = "3_Материалы/_Входящие/";

class SupplyCreateTest : public Groups2Test {
 protected:
  // An incoming supply with four image documents; supply folders up to M004 are in use.
  void incoming_supply() {
    // Taking id M-000001 here means the next materials group created gets M-000002.
    put_group("M-000001", kMaterials, "Входящая", true, std::string("3_Материалы/_Входящие"));
    // An M004 folder that no group names still occupies its number, so the next supply folder is
    // M005.
    fs::create_directories(root() / "3_Материалы/M004");
    for (int i = 1; i <= 4; ++i) {
      const std::string file = std::string(kIn) + "in" + std::to_string(i) + ".jpg";
      put_file(file, "in" + std::to_string(i));
      // docs keeps creation order, so docs[i] holds page "лист(i+1).jpg" stored at "in(i+1).jpg".
      docs.push_back(put_document("M-000001", {{"лист" + std::to_string(i) + ".jpg", file}}));
    }
  }
  std::vector<std::string> docs;
};

TEST_F(SupplyCreateTest, NamesAreTrimmedAndBlankOnesGetTheDefault) {
  incoming_supply();
  // Trimming also removes the no-break space U+00A0, and a name that trims to nothing is stored as
  // "Новая поставка".
  const std::vector<std::pair<std::string, std::string>> cases = {{"", "Новая поставка"},
                                                                  {" \t\u00a0 ", "Новая поставка"},
                                                                  {"  Бетон М300 ", "Бетон М300"},
                                                                  {"Бетон М300", "Бетон М300"}};
  for (const auto& [given, stored] : cases) {
    SCOPED_TRACE(given);
    auto made = operations::create_supply_with_documents(conn(), root(), {docs[0]}, kMaterials, given, "copy");
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->name, stored);
    // The created supply is not incoming, even though its documents came from an incoming one.
    EXPECT_FALSE(made->is_incoming);
    EXPECT_EQ(group(made->id).name, stored);
  }
}

TEST_F(SupplyCreateTest, MovingFillsTheNextSupplyFolderInTheSelectionsOrder) {
  incoming_supply();
  // The selection order 3, 1, 2 becomes sort orders 0, 1, 2 in the new group, as checked below.
  auto made = operations::create_supply_with_documents(conn(), root(), {docs[2], docs[0], docs[1]}, kMaterials, "Бетон",
                                                       "move");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->id, "M-000002");
  EXPECT_EQ(made->folder_path, "3_Материалы/M005");
  EXPECT_EQ(made->doc_count, 0);
  const std::vector<std::pair<std::string, int32_t>> order = {{docs[2], 0}, {docs[0], 1}, {docs[1], 2}};
  EXPECT_EQ(order_of("M-000002"), order);
  // Moving renames the file to its page name (in3.jpg becomes лист3.jpg), and the stored path
  // follows it.
  EXPECT_EQ(stored_paths(docs[2]), std::vector<std::string>{"3_Материалы/M005/лист3.jpg"});
  EXPECT_TRUE(file_has("3_Материалы/M005/лист3.jpg", "in3"));
  EXPECT_EQ(order_of("M-000001").size(), 1u);
  // Only in4.jpg stays behind, because docs[3] was not selected.
  EXPECT_EQ(entries("3_Материалы/_Входящие"), std::vector<std::string>{"in4.jpg"});
}

TEST_F(SupplyCreateTest, CopyingLeavesTheSelectionWhereItWas) {
  incoming_supply();
  const auto before = snapshot();
  // The schemes section has no groups or folders yet, so numbering starts at S-000001 and S001.
  auto made = operations::create_supply_with_documents(conn(), root(), {docs[1], docs[0]}, "1_Схемы", "Схема", "copy");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->id, "S-000001");
  EXPECT_EQ(made->folder_path, "1_Схемы/S001");
  auto copies = order_of("S-000001");
  ASSERT_EQ(copies.size(), 2u);
  // Copies are new documents: four exist, so the copy of docs[1], first in the selection, is
  // DOC-000005, and it keeps the source file name in2.jpg rather than лист2.jpg.
  EXPECT_EQ(copies[0].first, "DOC-000005");
  EXPECT_EQ(stored_paths("DOC-000005"), std::vector<std::string>{"1_Схемы/S001/in2.jpg"});
  auto after = snapshot();
  for (const auto& [file, bytes] : before.files) EXPECT_EQ(after.files[file], bytes) << file;
  EXPECT_EQ(order_of("M-000001").size(), 4u);
}

TEST_F(SupplyCreateTest, RefusedModesAndSelectionsLeaveNoGroupBehind) {
  incoming_supply();
  // The unknown id "X" is reported even with the unsupported mode "Copy", so documents are checked
  // before the mode; the mode check is case-sensitive and refuses an empty mode.
  const std::vector<std::tuple<std::vector<std::string>, std::string, std::string>> cases = {
      {{"X"}, "Copy", "Document not found: X"},
      {{}, "copy", "No documents selected"},
      {{docs[0]}, "Copy", "Unsupported supply creation mode: Copy"},
      {{docs[0]}, "MOVE", "Unsupported supply creation mode: MOVE"},
      {{docs[0]}, "", "Unsupported supply creation mode: "},
  };
  const auto before = snapshot();
  for (const auto& [ids, mode, error] : cases) {
    SCOPED_TRACE(error);
    auto made = operations::create_supply_with_documents(conn(), root(), ids, kMaterials, "Бетон", mode);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), error);
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(SupplyCreateTest, AFailedFillingLeavesNoGroupAndNoFolder) {
  incoming_supply();
  // lost has a page row whose file was never written to disk.
  auto lost = put_document("M-000001", {{"пропал.jpg", std::string(kIn) + "пропал.jpg"}});
  const auto before = snapshot();
  for (const char* mode : {"move", "copy"}) {
    SCOPED_TRACE(mode);
    auto made = operations::create_supply_with_documents(conn(), root(), {docs[0], lost}, kMaterials, "Бетон", mode);
    ASSERT_FALSE(made);
    // Move reports the stored relative path, copy the absolute path under root().
    EXPECT_EQ(made.error(),
              std::string("File not found: ") + (std::string(mode) == "move" ? std::string(kIn) + "пропал.jpg"
                                                                             : (root() / kIn / "пропал.jpg").string()));
    // docs[0] comes before lost, so its already moved or copied file must be undone as well.
    EXPECT_EQ(snapshot(), before);
  }
  {
    SCOPED_TRACE("the rows cannot be written");
    // Writing the page rows fails after the files were moved; the "boom" error is returned and the
    // moves are reversed.
    break_updates_of("document_pages");
    auto made =
        operations::create_supply_with_documents(conn(), root(), {docs[0], docs[1]}, kMaterials, "Бетон", "move");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "boom");
    EXPECT_EQ(snapshot(), before);
  }
  {
    SCOPED_TRACE("a copy fails");
    FaultyFileSystem faulty;
    ScopedFileSystem scoped(faulty);
    // The second copy fails after the first succeeded, so that first copy must be removed, and the
    // I/O error text is returned unchanged.
    faulty.fail_nth(Op::Copy, 2);
    auto made =
        operations::create_supply_with_documents(conn(), root(), {docs[0], docs[1]}, kMaterials, "Бетон", "copy");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "Input/output error (os error 5)");
    EXPECT_EQ(snapshot(), before);
  }
}

}  // namespace
}  // namespace groups_test
