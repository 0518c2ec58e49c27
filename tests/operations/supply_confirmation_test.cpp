/*
 * Tests confirm_supply, which turns an incoming group into a confirmed one: it creates the next
 * numbered supply folder, moves each page file there under the page's file name, numbering
 * duplicates, and rewrites the stored paths and the group row. On a failed rename, a failed
 * database write or a failed plan the files already moved go back, so the group, paths and files
 * look as before. confirm_all_incoming_supplies runs this on project open for each incoming group,
 * leaving holding groups incoming, writes one diagnostic line per failure and returns the number
 * confirmed. FaultyFileSystem, installed through ScopedFileSystem, counts or fails renames and
 * folder creation.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "common/fs.hpp"
#include "core/catalogue/groups.hpp"
#include "core/operations/supply_confirmation.hpp"
#include "tests/catalogue/groups_fixture.hpp"

namespace groups_test {
namespace {

using common::fs::FaultyFileSystem;
using common::fs::Op;
using common::fs::ScopedFileSystem;

// The incoming folder with its trailing separator, prefixed to file names below.
constexpr const char* kIn = "3_Материалы/_Входящие/";

class SupplyConfirmationTest : public GroupsTest {
 protected:
  // An incoming supply of the materials section with two image documents in the incoming folder.
  void two_image_supply() {
    put_group("M-000010", kMaterials, "Поставка", true, std::string("3_Материалы/_Входящие"));
    put_file(std::string(kIn) + "DOC-000001_page_01.jpg", "first");
    put_file(std::string(kIn) + "DOC-000002_page_01.png", "second");
    // Each page's file name differs from the name of its file on disk; confirmation names the
    // moved file after the page.
    doc1 = put_document("M-000010", {{"паспорт.jpg", std::string(kIn) + "DOC-000001_page_01.jpg"}});
    doc2 = put_document("M-000010", {{"акт.png", std::string(kIn) + "DOC-000002_page_01.png"}});
  }
  // Called after each failure: the group is still incoming, both pages keep their incoming paths
  // and both files keep their content.
  void expect_unconfirmed() {
    EXPECT_TRUE(group("M-000010").is_incoming);
    EXPECT_EQ(group("M-000010").folder_path, "3_Материалы/_Входящие");
    EXPECT_EQ(stored_paths(doc1), std::vector<std::string>{std::string(kIn) + "DOC-000001_page_01.jpg"});
    EXPECT_EQ(stored_paths(doc2), std::vector<std::string>{std::string(kIn) + "DOC-000002_page_01.png"});
    EXPECT_TRUE(file_has(std::string(kIn) + "DOC-000001_page_01.jpg", "first"));
    EXPECT_TRUE(file_has(std::string(kIn) + "DOC-000002_page_01.png", "second"));
  }
  std::string doc1, doc2;
};

TEST_F(SupplyConfirmationTest, MovesThePageFilesIntoTheNextSupplyFolder) {
  // Folders up to M003 already exist on disk, so the next free one is M004.
  for (const char* used : {"3_Материалы/M001", "3_Материалы/M002", "3_Материалы/M003"})
    fs::create_directories(root() / used);
  two_image_supply();
  // An old updated_at shows that confirmation stamps kFixedTimeText, while supplier and volume
  // must pass through unchanged.
  sql("UPDATE groups SET supplier = 'ООО Бетон', volume = 3.5, updated_at = '2020-01-01 00:00:00'");

  auto confirmed = operations::confirm_supply(conn(), root(), "M-000010");
  ASSERT_TRUE(confirmed) << confirmed.error();
  EXPECT_FALSE(confirmed->is_incoming);
  EXPECT_EQ(confirmed->folder_path, "3_Материалы/M004");
  EXPECT_EQ(confirmed->updated_at, kFixedTimeText);
  EXPECT_EQ(confirmed->supplier, "ООО Бетон");

  EXPECT_EQ(stored_paths(doc1), std::vector<std::string>{"3_Материалы/M004/паспорт.jpg"});
  EXPECT_EQ(stored_paths(doc2), std::vector<std::string>{"3_Материалы/M004/акт.png"});
  EXPECT_TRUE(file_has("3_Материалы/M004/паспорт.jpg", "first"));
  EXPECT_TRUE(file_has("3_Материалы/M004/акт.png", "second"));
  // The incoming copy is gone, so the file was moved rather than copied.
  EXPECT_FALSE(fs::exists(root() / kIn / "DOC-000001_page_01.jpg"));

  auto row = group("M-000010");
  EXPECT_FALSE(row.is_incoming);
  EXPECT_EQ(row.folder_path, "3_Материалы/M004");
  EXPECT_EQ(row.supplier, "ООО Бетон");
  EXPECT_EQ(row.volume, 3.5);
  EXPECT_EQ(row.updated_at, kFixedTimeText);
}

TEST_F(SupplyConfirmationTest, PagesOfOneNameDoNotReplaceEachOther) {
  put_group("M-000010", kMaterials, "Поставка", true, std::string("3_Материалы/_Входящие"));
  put_file(std::string(kIn) + "a.jpg", "A");
  put_file(std::string(kIn) + "b.jpg", "B");
  auto d1 = put_document("M-000010", {{"scan.jpg", std::string(kIn) + "a.jpg"}});
  auto d2 = put_document("M-000010", {{"scan.jpg", std::string(kIn) + "b.jpg"}});
  ASSERT_TRUE(operations::confirm_supply(conn(), root(), "M-000010"));
  EXPECT_EQ(stored_paths(d1), std::vector<std::string>{"3_Материалы/M001/scan.jpg"});
  // The second page of the same name gets " (1)" before its extension instead of replacing the
  // first file.
  EXPECT_EQ(stored_paths(d2), std::vector<std::string>{"3_Материалы/M001/scan (1).jpg"});
  EXPECT_TRUE(file_has("3_Материалы/M001/scan.jpg", "A"));
  EXPECT_TRUE(file_has("3_Материалы/M001/scan (1).jpg", "B"));
}

TEST_F(SupplyConfirmationTest, APdfSharedByItsPagesMovesOnce) {
  put_group("M-000010", kMaterials, "Поставка", true, std::string("3_Материалы/_Входящие"));
  const std::string pdf = std::string(kIn) + "DOC-000001_page_01.pdf";
  put_file(pdf, "%PDF-1.7");
  auto doc = put_document("M-000010", {{"пакет.pdf", pdf}, {"пакет.pdf", pdf}, {"пакет.pdf", pdf}}, true);
  // Never told to fail, the faulty file system here only counts calls.
  FaultyFileSystem counting;
  ScopedFileSystem scoped(counting);
  ASSERT_TRUE(operations::confirm_supply(conn(), root(), "M-000010"));
  // Three pages share one file path, yet the file is renamed once and all three rows follow it.
  EXPECT_EQ(counting.calls(Op::Rename), 1);
  EXPECT_EQ(stored_paths(doc), std::vector<std::string>(3, "3_Материалы/M001/пакет.pdf"));
  EXPECT_TRUE(file_has("3_Материалы/M001/пакет.pdf", "%PDF-1.7"));
}

TEST_F(SupplyConfirmationTest, APageWhoseFileIsMissingKeepsItsStoredPath) {
  put_group("M-000010", kMaterials, "Поставка", true, std::string("3_Материалы/_Входящие"));
  put_file(std::string(kIn) + "moves.jpg", "moves");
  auto missing = put_document("M-000010", {{"missing.jpg", std::string(kIn) + "missing.jpg"}});
  auto present = put_document("M-000010", {{"moves.jpg", std::string(kIn) + "moves.jpg"}});
  auto confirmed = operations::confirm_supply(conn(), root(), "M-000010");
  ASSERT_TRUE(confirmed) << confirmed.error();
  EXPECT_EQ(confirmed->folder_path, "3_Материалы/M001");
  // A page whose file is missing keeps its path and does not stop the others from moving.
  EXPECT_EQ(stored_paths(missing), std::vector<std::string>{std::string(kIn) + "missing.jpg"});
  EXPECT_EQ(stored_paths(present), std::vector<std::string>{"3_Материалы/M001/moves.jpg"});
}

TEST_F(SupplyConfirmationTest, AnEmptyGroupGetsAnEmptyFolderAndASecondConfirmationIsRefused) {
  put_group("M-000010", kMaterials, "Пустая", true, std::string("3_Материалы/_Входящие"));
  auto confirmed = operations::confirm_supply(conn(), root(), "M-000010");
  ASSERT_TRUE(confirmed) << confirmed.error();
  // The folder is created even with no files to move.
  EXPECT_TRUE(fs::is_directory(root() / "3_Материалы/M001"));

  auto again = operations::confirm_supply(conn(), root(), "M-000010");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Поставка уже подтверждена");
  // A refused second confirmation creates no further folder.
  EXPECT_FALSE(fs::exists(root() / "3_Материалы/M002"));

  auto missing = operations::confirm_supply(conn(), root(), "M-000404");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Group not found: M-000404");
}

TEST_F(SupplyConfirmationTest, AFailedRenamePutsBackTheFilesAlreadyMoved) {
  two_image_supply();
  {
    FaultyFileSystem faulty;
    ScopedFileSystem scoped(faulty);
    // The first rename succeeds and the second fails, so the first file must be renamed back:
    // three calls in all.
    faulty.fail_nth(Op::Rename, 2);
    auto confirmed = operations::confirm_supply(conn(), root(), "M-000010");
    ASSERT_FALSE(confirmed);
    EXPECT_EQ(confirmed.error(), "Input/output error (os error 5)");
    EXPECT_EQ(faulty.calls(Op::Rename), 3);  // two moves, one of them failed, one put back
  }
  expect_unconfirmed();
  EXPECT_TRUE(fs::is_empty(root() / "3_Материалы/M001"));  // the empty folder stays, in use

  auto retried = operations::confirm_supply(conn(), root(), "M-000010");
  ASSERT_TRUE(retried) << retried.error();
  // M001 still exists, empty, so the retry takes M002.
  EXPECT_EQ(retried->folder_path, "3_Материалы/M002");
}

// Another program puts a file at a name the confirmation chose free, just before the rename.
class ArrivingFile : public common::fs::FileSystem {
 public:
  explicit ArrivingFile(int nth) : nth_(nth) {}
  common::Status rename_new(const fs::path& from, const fs::path& to) override {
    if (++renames_ == nth_) testsupport::write_file(to, "theirs");
    return FileSystem::rename_new(from, to);
  }
  common::Status rename_new_at(const common::fs::OpenFolder& from_dir, std::string_view from,
                               const common::fs::OpenFolder& to_dir, std::string_view to) override {
    if (++renames_ == nth_) testsupport::write_file(to_dir.file(to), "theirs");
    return FileSystem::rename_new_at(from_dir, from, to_dir, to);
  }

 private:
  int nth_;
  int renames_ = 0;
};

TEST_F(SupplyConfirmationTest, AFileThatAppearsAtAChosenNameIsNeverReplaced) {
  // With nth 1 the first page's target is taken; with 2 the first file has already moved and must
  // go back.
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    // Each round starts from empty tables and no materials folder, so both rounds choose M001.
    sql("DELETE FROM documents");
    sql("DELETE FROM groups");
    fs::remove_all(root() / "3_Материалы");
    two_image_supply();
    {
      ArrivingFile arriving(nth);
      ScopedFileSystem scoped(arriving);
      auto confirmed = operations::confirm_supply(conn(), root(), "M-000010");
      ASSERT_FALSE(confirmed);
      EXPECT_EQ(confirmed.error(), "File exists (os error 17)");
    }
    expect_unconfirmed();
    const char* theirs = nth == 1 ? "3_Материалы/M001/паспорт.jpg" : "3_Материалы/M001/акт.png";
    // The foreign file keeps its content; the failed confirmation never replaces it.
    EXPECT_TRUE(file_has(theirs, "theirs"));
  }
}

TEST_F(SupplyConfirmationTest, AFailedDatabaseWritePutsTheFilesBack) {
  for (const char* table : {"document_pages", "groups"}) {
    SCOPED_TRACE(table);
    sql("DELETE FROM documents");
    sql("DELETE FROM groups");
    two_image_supply();
    // The trigger it leaves is named boom_<table> and is dropped at the end of the round.
    break_updates_of(table);
    auto confirmed = operations::confirm_supply(conn(), root(), "M-000010");
    ASSERT_FALSE(confirmed);
    EXPECT_EQ(confirmed.error(), "boom");
    // No transaction is left open after the failed write.
    EXPECT_FALSE(conn().in_transaction());
    expect_unconfirmed();
    sql(std::string("DROP TRIGGER boom_") + table);
  }
}

TEST_F(SupplyConfirmationTest, AFolderThatCannotBeMadeStopsBeforeAnythingMoves) {
  two_image_supply();
  FaultyFileSystem faulty;
  ScopedFileSystem scoped(faulty);
  faulty.fail_nth(Op::Mkdir, 1);
  auto confirmed = operations::confirm_supply(conn(), root(), "M-000010");
  ASSERT_FALSE(confirmed);
  EXPECT_EQ(confirmed.error(), "Create supply folder error: Input/output error (os error 5)");
  // The folder comes first, so when it cannot be made no file is touched.
  EXPECT_EQ(faulty.calls(Op::Rename), 0);
  expect_unconfirmed();
}

TEST_F(SupplyConfirmationTest, AFailedPlanMovesNothingAndLeavesTheEmptyFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"documents", "no such table: documents"},
      {"document_pages", "no such table: document_pages"},
  };
  two_image_supply();
  int attempt = 0;
  for (const auto& [table, error] : cases) {
    SCOPED_TRACE(table);
    // Moving the table away makes planning fail after the folder has been made.
    sql(std::string("ALTER TABLE ") + table + " RENAME TO hidden");
    auto confirmed = operations::confirm_supply(conn(), root(), "M-000010");
    ASSERT_FALSE(confirmed);
    EXPECT_EQ(confirmed.error(), error);
    sql(std::string("ALTER TABLE hidden RENAME TO ") + table);
    expect_unconfirmed();
    // Each failed attempt leaves its empty folder, so the second attempt made M002.
    EXPECT_TRUE(fs::is_empty(root() / ("3_Материалы/M00" + std::to_string(++attempt))));
  }
}

TEST_F(SupplyConfirmationTest, ProjectOpenConfirmsPendingSuppliesExceptHoldingGroups) {
  // Every incoming group holds one document with one file, created in this order.
  const std::vector<std::pair<std::string, std::string>> groups = {
      // clang-format off
      {"M-000001", "Неразобранные"},
      {"M-000002", "  Неразобранные "},
      {"M-000003", "Неразобранные входящие 3"},
      {"M-000004", "неразобранные"},
      {"M-000005", "Поставка"},
      // clang-format on
  };
  int n = 0;
  for (const auto& [id, name] : groups) {
    // Groups are put in creation order, which fixes the order in which they take folder numbers.
    put_group(id, kMaterials, name, true, std::string("3_Материалы/_Входящие"),
              "2026-01-0" + std::to_string(++n) + " 00:00:00");
    const std::string file = std::string(kIn) + id + ".jpg";
    put_file(file, id);
    put_document(id, {{id + ".jpg", file}});
  }
  put_group("M-000006", kMaterials, "Пустая", true, std::string("3_Материалы/_Входящие"));
  // This confirmed group's row holds M050 with no folder on disk, yet numbering continues at M051,
  // so stored folder paths count too.
  put_group("M-000007", kMaterials, "Подтверждённая", false, std::string("3_Материалы/M050"));

  std::ostringstream diagnostics;
  // Only M-000004 and M-000005 are confirmed: the first three names count as holding, M-000004's
  // name differs from the first only in letter case and is not held, and M-000006 has no
  // documents.
  EXPECT_EQ(operations::confirm_all_incoming_supplies(conn(), root(), diagnostics), 2);
  EXPECT_EQ(diagnostics.str(), "");
  for (const char* holding : {"M-000001", "M-000002", "M-000003", "M-000006"})
    EXPECT_TRUE(group(holding).is_incoming) << holding;
  EXPECT_EQ(group("M-000004").folder_path, "3_Материалы/M051");
  EXPECT_EQ(group("M-000005").folder_path, "3_Материалы/M052");
  EXPECT_TRUE(file_has("3_Материалы/M052/M-000005.jpg", "M-000005"));
}

TEST_F(SupplyConfirmationTest, ProjectOpenReportsAFailingGroupAndGoesOn) {
  for (const char* id : {"M-000001", "M-000002", "M-000003"}) {
    put_group(id, kMaterials, std::string("Поставка ") + id, true, std::string("3_Материалы/_Входящие"));
    const std::string file = std::string(kIn) + id + ".jpg";
    put_file(file, id);
    put_document(id, {{std::string(id) + ".jpg", file}});
  }
  std::ostringstream diagnostics;
  {
    FaultyFileSystem faulty;
    ScopedFileSystem scoped(faulty);
    faulty.fail_nth(Op::Rename, 2);  // the second group's file is held by another program
    EXPECT_EQ(operations::confirm_all_incoming_supplies(conn(), root(), diagnostics), 2);
  }
  // Each failure writes one line: the function name, the group id and the error.
  EXPECT_EQ(diagnostics.str(), "confirm_all_incoming_supplies M-000002: Input/output error (os error 5)\n");
  EXPECT_EQ(group("M-000001").folder_path, "3_Материалы/M001");
  EXPECT_TRUE(group("M-000002").is_incoming);
  EXPECT_TRUE(file_has(std::string(kIn) + "M-000002.jpg", "M-000002"));
  // The failed group's folder went again: the next start would otherwise leave one more each time.
  EXPECT_EQ(group("M-000003").folder_path, "3_Материалы/M002");
  EXPECT_FALSE(fs::exists(root() / "3_Материалы/M003"));
}

// Two files of one name at the length limit: the second one's name is shortened to make room for
// its number, so the supply can be confirmed at all.
TEST_F(SupplyConfirmationTest, NamesAtTheLengthLimitAreShortenedForTheirNumber) {
  put_group("M-000010", kMaterials, "Поставка", true, std::string("3_Материалы/_Входящие"));
  // 250 bytes plus ".pdf" is 254; adding " (1)" would exceed 255, so the stem is cut to 247 bytes:
  // 247 + 4 + 4 = 255.
  const std::string stem(250, 'x');
  // 246 one-byte letters plus two two-byte letters is 250 bytes; a cut at 247 would split the
  // first two-byte letter, so it falls back to 246.
  const std::string cyrillic_stem = std::string(246, 'y') + "жж";  // the cut falls inside a letter
  put_file(std::string(kIn) + "a.pdf", "A");
  put_file(std::string(kIn) + "b.pdf", "B");
  put_file(std::string(kIn) + "c.pdf", "C");
  put_file(std::string(kIn) + "d.pdf", "D");
  auto d1 = put_document("M-000010", {{stem + ".pdf", std::string(kIn) + "a.pdf"}});
  auto d2 = put_document("M-000010", {{stem + ".pdf", std::string(kIn) + "b.pdf"}});
  auto d3 = put_document("M-000010", {{cyrillic_stem + ".pdf", std::string(kIn) + "c.pdf"}});
  auto d4 = put_document("M-000010", {{cyrillic_stem + ".pdf", std::string(kIn) + "d.pdf"}});
  std::ostringstream diagnostics;
  // The one group is confirmed with no diagnostics.
  EXPECT_EQ(operations::confirm_all_incoming_supplies(conn(), root(), diagnostics), 1);
  EXPECT_EQ(diagnostics.str(), "");
  const std::string folder = "3_Материалы/M001/";
  EXPECT_EQ(stored_paths(d1), std::vector<std::string>{folder + stem + ".pdf"});
  EXPECT_EQ(stored_paths(d2), std::vector<std::string>{folder + stem.substr(0, 247) + " (1).pdf"});
  EXPECT_EQ(stored_paths(d3), std::vector<std::string>{folder + cyrillic_stem + ".pdf"});
  EXPECT_EQ(stored_paths(d4), std::vector<std::string>{folder + std::string(246, 'y') + " (1).pdf"});
  EXPECT_TRUE(file_has(stored_paths(d2).front(), "B"));
  EXPECT_TRUE(file_has(stored_paths(d4).front(), "D"));
}

TEST_F(SupplyConfirmationTest, ProjectOpenWritesOneLineWhenGroupsCannotBeListed) {
  sql("DROP TABLE documents");
  sql("DROP TABLE groups");
  std::ostringstream diagnostics;
  EXPECT_EQ(operations::confirm_all_incoming_supplies(conn(), root(), diagnostics), 0);
  // When the groups cannot be listed, the result is a single line and a count of 0.
  EXPECT_EQ(diagnostics.str(), "confirm_all_incoming_supplies: list error: no such table: groups\n");
}

TEST_F(SupplyConfirmationTest, ProjectOpenReportsAGroupWhoseDocumentsCannotBeListed) {
  put_group("M-000001", kMaterials, "Поставка", true, std::string("3_Материалы/_Входящие"));
  sql("ALTER TABLE documents RENAME TO documents_gone");
  std::ostringstream diagnostics;
  EXPECT_EQ(operations::confirm_all_incoming_supplies(conn(), root(), diagnostics), 0);
  // The group's documents cannot be read, so it is reported by id and nothing is confirmed.
  EXPECT_EQ(diagnostics.str(), "confirm_all_incoming_supplies: docs M-000001: no such table: documents\n");
}

}  // namespace
}  // namespace groups_test
