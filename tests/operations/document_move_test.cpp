/*
 * Exercises move_documents_into_group. Chosen documents take positions after the target's last
 * document, in the order they are chosen. When the target is not an incoming group, their page
 * files are renamed into its folder under free names, and a file shared by several rows moves
 * once. Documents already in the target, and files already in its folder, stay where they are.
 * Refusals, and a failed rename or row write, restore the snapshot. Each test first calls
 * incoming_and_target, and counting or failing goes through a FaultyFileSystem installed by
 * ScopedFileSystem.
 */
#include <gtest/gtest.h>

#include "common/fs.hpp"
#include "core/operations/document_move.hpp"
#include "tests/catalogue/groups_fixture.hpp"

namespace groups_test {
namespace {

using common::fs::FaultyFileSystem;
using common::fs::Op;
using common::fs::ScopedFileSystem;

constexpr const char* kIn = "3_Материалы/_Входящие/";
constexpr const char* kTarget = "3_Материалы/M002/";

class DocumentMoveTest : public Groups2Test {
 protected:
  // An incoming supply with two image documents whose pages are both called scan.jpg and a
  // three-page PDF document; a confirmed target supply M002 holding one document at position 1.
  void incoming_and_target() {
    // The true flag marks M-000001 as incoming, as it does for M-000003 further down.
    put_group("M-000001", kMaterials, "Входящая", true, std::string("3_Материалы/_Входящие"));
    put_group("M-000002", kMaterials, "Цель", false, std::string("3_Материалы/M002"));
    put_file(std::string(kIn) + "DOC-000001_page_01.jpg", "first");
    put_file(std::string(kIn) + "DOC-000002_page_01.jpg", "second");
    put_file(std::string(kIn) + "DOC-000003_page_01.pdf", "%PDF");
    put_file(std::string(kTarget) + "старый.jpg", "old");
    first = put_document("M-000001", {{"scan.jpg", std::string(kIn) + "DOC-000001_page_01.jpg"}});
    second = put_document("M-000001", {{"scan.jpg", std::string(kIn) + "DOC-000002_page_01.jpg"}});
    const std::string pdf_path = std::string(kIn) + "DOC-000003_page_01.pdf";
    pdf = put_document("M-000001", {{"пакет.pdf", pdf_path}, {"пакет.pdf", pdf_path}, {"пакет.pdf", pdf_path}}, true);
    resident = put_document("M-000002", {{"старый.jpg", std::string(kTarget) + "старый.jpg"}});
    // Gives resident position 1 and an old timestamp, so a later check can tell whether the move
    // touched it.
    sql("UPDATE documents SET sort_order = 1, updated_at = '2020-01-01 00:00:00' WHERE id = '" + resident + "'");
  }
  std::string first, second, pdf, resident;
};

TEST_F(DocumentMoveTest, PageFilesMoveIntoTheConfirmedTargetUnderFreeNames) {
  incoming_and_target();
  FaultyFileSystem counting;
  ScopedFileSystem scoped(counting);
  ASSERT_TRUE(operations::move_documents_into_group(conn(), root(), {second, pdf, first}, "M-000002"));
  // The three renames are second's file, the PDF's one file for its three rows, and first's file.
  EXPECT_EQ(counting.calls(Op::Rename), 3);  // the PDF's three rows move one file

  // Resident keeps 1, and the chosen documents follow it at 2, 3 and 4 in call order.
  const std::vector<std::pair<std::string, int32_t>> order = {{resident, 1}, {second, 2}, {pdf, 3}, {first, 4}};
  EXPECT_EQ(order_of("M-000002"), order);
  EXPECT_TRUE(order_of("M-000001").empty());
  EXPECT_EQ(document(second).updated_at, kFixedTimeText);

  EXPECT_EQ(stored_paths(second), std::vector<std::string>{std::string(kTarget) + "scan.jpg"});
  // Second's file took "scan.jpg" first, so first's file gets "scan (1).jpg".
  EXPECT_EQ(stored_paths(first), std::vector<std::string>{std::string(kTarget) + "scan (1).jpg"});
  EXPECT_EQ(stored_paths(pdf), std::vector<std::string>(3, std::string(kTarget) + "пакет.pdf"));
  EXPECT_EQ(pages(first)[0].filename, "scan.jpg");  // the row keeps its name
  EXPECT_TRUE(file_has(std::string(kTarget) + "scan.jpg", "second"));
  EXPECT_TRUE(file_has(std::string(kTarget) + "scan (1).jpg", "first"));
  EXPECT_TRUE(file_has(std::string(kTarget) + "пакет.pdf", "%PDF"));
  // Every incoming file has moved out, so the folder is left empty.
  EXPECT_TRUE(fs::is_empty(root() / kIn));
}

// Chosen twice, a document takes the later of its two places, as if each had been put there in
// turn; its file moves once.
TEST_F(DocumentMoveTest, ADocumentChosenTwiceTakesItsLastPlace) {
  incoming_and_target();
  FaultyFileSystem counting;
  ScopedFileSystem scoped(counting);
  ASSERT_TRUE(operations::move_documents_into_group(conn(), root(), {first, second, first}, "M-000002"));
  EXPECT_EQ(counting.calls(Op::Rename), 2);
  // First is placed at 2, second at 3, then first again at 4. First ends at 4, second keeps 3, and
  // position 2 is left unused.
  const std::vector<std::pair<std::string, int32_t>> order = {{resident, 1}, {second, 3}, {first, 4}};
  EXPECT_EQ(order_of("M-000002"), order);
  EXPECT_EQ(stored_paths(first), std::vector<std::string>{std::string(kTarget) + "scan.jpg"});
  // First's file still moved before second's and took "scan.jpg", so file order follows the first
  // choice while places follow the last.
  EXPECT_EQ(stored_paths(second), std::vector<std::string>{std::string(kTarget) + "scan (1).jpg"});
  EXPECT_TRUE(file_has(std::string(kTarget) + "scan.jpg", "first"));
}

TEST_F(DocumentMoveTest, DocumentsAlreadyInTheTargetAndFilesAlreadyInItsFolderStay) {
  incoming_and_target();
  // A page of an incoming document whose file already lies in the target folder, under a name
  // that differs from its filename.
  put_file(std::string(kTarget) + "лежит.jpg", "lying");
  // The page's file already lies in the target folder, under a name that differs from the row's
  // filename.
  auto lying = put_document("M-000001", {{"другое.jpg", std::string(kTarget) + "лежит.jpg"}});
  ASSERT_TRUE(operations::move_documents_into_group(conn(), root(), {resident, lying, first}, "M-000002"));
  // Resident keeps position 1 and is not renumbered, while lying and first take 2 and 3.
  const std::vector<std::pair<std::string, int32_t>> order = {{resident, 1}, {lying, 2}, {first, 3}};
  EXPECT_EQ(order_of("M-000002"), order);
  // The timestamp is unchanged, so resident's row was not rewritten.
  EXPECT_EQ(document(resident).updated_at, "2020-01-01 00:00:00");
  EXPECT_EQ(stored_paths(lying), std::vector<std::string>{std::string(kTarget) + "лежит.jpg"});
  EXPECT_TRUE(file_has(std::string(kTarget) + "лежит.jpg", "lying"));
  EXPECT_EQ(stored_paths(first), std::vector<std::string>{std::string(kTarget) + "scan.jpg"});
}

TEST_F(DocumentMoveTest, MovingIntoAnIncomingGroupLeavesEveryFile) {
  incoming_and_target();
  put_group("M-000003", kMaterials, "Другая входящая", true, std::string("3_Материалы/_Входящие"));
  const auto files_before = snapshot().files;
  FaultyFileSystem counting;
  ScopedFileSystem scoped(counting);
  ASSERT_TRUE(operations::move_documents_into_group(conn(), root(), {pdf, resident}, "M-000003"));
  // The target is an incoming group, so no file is renamed, not even resident's file in M002.
  EXPECT_EQ(counting.calls(Op::Rename), 0);
  // M-000003 starts empty, so pdf takes 0 and resident takes 1.
  const std::vector<std::pair<std::string, int32_t>> order = {{pdf, 0}, {resident, 1}};
  EXPECT_EQ(order_of("M-000003"), order);
  EXPECT_EQ(stored_paths(resident), std::vector<std::string>{std::string(kTarget) + "старый.jpg"});
  EXPECT_EQ(snapshot().files, files_before);
}

TEST_F(DocumentMoveTest, RefusalsMoveNothing) {
  incoming_and_target();
  auto lost = put_document("M-000001", {{"пропал.jpg", std::string(kIn) + "пропал.jpg"}});
  struct Case {
    std::vector<std::string> ids;
    std::string group;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{}, "M-000002", "No documents selected"},
      {{first}, "M-000404", "Group not found: M-000404"},
      {{first, "DOC-000404"}, "M-000002", "Document not found: DOC-000404"},
      {{first, lost}, "M-000002", std::string("File not found: ") + kIn + "пропал.jpg"},
  };
  const auto before = snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto moved = operations::move_documents_into_group(conn(), root(), c.ids, c.group);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), c.error);
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(DocumentMoveTest, AFailedRenameOrWritePutsEveryFileBack) {
  incoming_and_target();
  const auto before = snapshot();
  {
    SCOPED_TRACE("the third rename fails");
    FaultyFileSystem faulty;
    ScopedFileSystem scoped(faulty);
    faulty.fail_nth(Op::Rename, 3);
    auto moved = operations::move_documents_into_group(conn(), root(), {first, second, pdf}, "M-000002");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), "Input/output error (os error 5)");
    // The five renames are two that succeed, the third that fails, and two more that rename the
    // first two files back.
    EXPECT_EQ(faulty.calls(Op::Rename), 5);
  }
  EXPECT_EQ(snapshot(), before);
  for (const char* table : {"documents", "document_pages"}) {
    SCOPED_TRACE(std::string("the rows of ") + table + " cannot be written");
    // Each table is broken in turn. The trigger named boom_<table> is dropped after the case, so
    // later cases write normally.
    break_updates_of(table);
    auto moved = operations::move_documents_into_group(conn(), root(), {first, second, pdf}, "M-000002");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), "boom");
    // The failure leaves no transaction open on the shared connection.
    EXPECT_FALSE(conn().in_transaction());
    sql(std::string("DROP TRIGGER boom_") + table);
    EXPECT_EQ(snapshot(), before);
  }
}

}  // namespace
}  // namespace groups_test
