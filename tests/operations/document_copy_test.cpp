/*
 * Exercises copy_documents_into_group. Copies take ids after the highest existing one and
 * positions after the target group's last document. Their page files are copied into the target
 * folder under free names, and a file shared by several page rows is copied once. Refusals, and
 * failures at any copy or row write, leave the snapshot of rows and files as it was before the
 * call. Each test first builds its groups with two_supplies. FaultyFileSystem or FillingDisk is
 * installed through ScopedFileSystem for the lifetime of that scope, so file operations inside the
 * call count or fail as scripted.
 */
#include <gtest/gtest.h>

#include "common/fs.hpp"
#include "core/operations/document_copy.hpp"
#include "tests/catalogue/groups_fixture.hpp"

namespace groups_test {
namespace {

using common::fs::FaultyFileSystem;
using common::fs::Op;
using common::fs::ScopedFileSystem;

// Both prefixes end in a slash so that a file name can be appended directly.
constexpr const char* kSupply = "3_Материалы/M001/";
constexpr const char* kTarget = "3_Материалы/M002/";

// A disk that fills up in the middle of the second copy: half of it is written, then the copy fails.
class FillingDisk : public common::fs::FileSystem {
 public:
  // The first call copies normally. From the second call on, every copy writes only the first half
  // of the source and then fails. For example, "image-2" has 7 bytes, so 3 bytes are written.
  common::Status copy_file(const fs::path& from, const fs::path& to) override {
    if (++copies_ < 2) return FileSystem::copy_file(from, to);
    const std::string bytes = testsupport::read_file(from);
    testsupport::write_file(to, bytes.substr(0, bytes.size() / 2));
    return common::fail("No space left on device (os error 28)");
  }

 private:
  // Counts calls over the object's whole life, so each attempt needs its own FillingDisk.
  int copies_ = 0;
};

class DocumentCopyTest : public Groups2Test {
 protected:
  // A source supply M001 with a recognised image document and a three-page PDF document, and an
  // empty target supply M002.
  void two_supplies() {
    put_group("M-000001", kMaterials, "Источник", false, std::string("3_Материалы/M001"));
    put_group("M-000002", kMaterials, "Цель", false, std::string("3_Материалы/M002"));
    fs::create_directories(root() / kTarget);
    put_file(std::string(kSupply) + "паспорт.jpg", "image-1");
    put_file(std::string(kSupply) + "акт.png", "image-2");
    put_file(std::string(kSupply) + "пакет.pdf", "%PDF-three-pages");
    image = put_document("M-000001", {{"паспорт.jpg", std::string(kSupply) + "паспорт.jpg"},
                                      {"акт.png", std::string(kSupply) + "акт.png"}});
    const std::string pdf_path = std::string(kSupply) + "пакет.pdf";
    // All three page rows name the same stored file.
    pdf = put_document("M-000001", {{"пакет.pdf", pdf_path}, {"пакет.pdf", pdf_path}, {"пакет.pdf", pdf_path}}, true);
  }
  std::string image, pdf;
};

TEST_F(DocumentCopyTest, CopiesTakeTheNextIdsAndPlacesWithTheSourcesFields) {
  two_supplies();
  sql("UPDATE documents SET status = 'verified', doc_type = 'Паспорт', doc_number = '17', manufacturer = 'Завод', "
      "ocr_confidence = 0.75, original_name = 'скан.pdf', batch_number = 'П-1', updated_at = '2020-01-01 00:00:00' "
      "WHERE id = '" +
      image + "'");
  // Sets every page row. The test expects file_size to be carried into the copies and rotation not
  // to be.
  sql("UPDATE document_pages SET rotation = 90, file_size = 7");
  // The target already holds documents up to position 4, and DOC-000041 is the highest id.
  put_group("M-000003", kMaterials, "Занятая", false, std::string("3_Материалы/M003"));
  put_document("M-000003", {});
  // The copies take ids from DOC-000042 and positions from 5, in call order: pdf gets DOC-000042
  // at 5, image gets DOC-000043 at 6, and image again gets DOC-000044 at 7.
  sql("UPDATE documents SET id = 'DOC-000041', sort_order = 4 WHERE group_id = 'M-000003'");
  const auto before = snapshot();

  auto copies = operations::copy_documents_into_group(conn(), root(), {pdf, image, image}, "M-000003");
  ASSERT_TRUE(copies) << copies.error();
  ASSERT_EQ(copies->size(), 3u);
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"DOC-000041", 4}, {"DOC-000042", 5}, {"DOC-000043", 6}, {"DOC-000044", 7}};
  EXPECT_EQ(order_of("M-000003"), expected);

  // Index 1 is the first copy of image.
  const auto& copy = (*copies)[1];
  EXPECT_EQ(copy.id, "DOC-000043");
  EXPECT_EQ(copy.group_id, "M-000003");
  EXPECT_EQ(copy.status, "verified");
  EXPECT_EQ(copy.doc_type, "Паспорт");
  EXPECT_EQ(copy.doc_number, "17");
  EXPECT_EQ(copy.manufacturer, "Завод");
  EXPECT_EQ(copy.ocr_confidence, 0.75);
  EXPECT_EQ(copy.original_name, "скан.pdf");
  EXPECT_EQ(copy.batch_number, "П-1");
  // Matches image's two page rows.
  EXPECT_EQ(copy.page_count, 2);
  EXPECT_EQ(copy.created_at, kFixedTimeText);
  EXPECT_EQ(copy.updated_at, kFixedTimeText);
  const auto stored = document("DOC-000043");
  EXPECT_EQ(stored.doc_type, copy.doc_type);
  EXPECT_EQ(stored.sort_order, 6);

  auto copied = pages("DOC-000043");
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ(copied[0].id, "DOC-000043-p01");
  EXPECT_EQ(copied[0].filename, "паспорт.jpg");
  EXPECT_EQ(copied[0].stored_path, "3_Материалы/M003/паспорт.jpg");
  EXPECT_EQ(copied[0].file_size, 7);
  EXPECT_EQ(copied[0].rotation, std::nullopt);
  EXPECT_EQ(copied[0].created_at, kFixedTimeText);
  EXPECT_EQ(copied[1].stored_path, "3_Материалы/M003/акт.png");
  // The second copy of the same document gets files of its own.
  auto second = pages("DOC-000044");
  // The first copy already took "паспорт.jpg" in M003, so the second gets " (1)" in both its
  // filename and its stored path.
  EXPECT_EQ(second[0].filename, "паспорт (1).jpg");
  EXPECT_EQ(second[0].stored_path, "3_Материалы/M003/паспорт (1).jpg");
  EXPECT_TRUE(file_has("3_Материалы/M003/паспорт (1).jpg", "image-1"));

  // The sources are as they were.
  auto after = snapshot();
  // Every source file is still byte for byte as it was.
  for (const auto& [file, bytes] : before.files) EXPECT_EQ(after.files[file], bytes) << file;
  for (const auto& row : before.rows.at("documents"))
    EXPECT_NE(std::find(after.rows["documents"].begin(), after.rows["documents"].end(), row),
              after.rows["documents"].end());
}

TEST_F(DocumentCopyTest, APdfSharedByItsPagesIsCopiedOnceAndStaysShared) {
  two_supplies();
  FaultyFileSystem counting;
  ScopedFileSystem scoped(counting);
  auto copies = operations::copy_documents_into_group(conn(), root(), {pdf}, "M-000002");
  ASSERT_TRUE(copies) << copies.error();
  // One copy for the three page rows that share the PDF.
  EXPECT_EQ(counting.calls(Op::Copy), 1);
  const auto copy_id = (*copies)[0].id;
  // The target group is empty, so counting starts at 0.
  EXPECT_EQ((*copies)[0].sort_order, 0);
  auto copied = pages(copy_id);
  ASSERT_EQ(copied.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(copied[static_cast<size_t>(i)].page_num, i + 1);
    EXPECT_EQ(copied[static_cast<size_t>(i)].stored_path, std::string(kTarget) + "пакет.pdf");
    EXPECT_TRUE(copied[static_cast<size_t>(i)].is_pdf);
  }
  EXPECT_EQ(entries("3_Материалы/M002"), std::vector<std::string>{"пакет.pdf"});
}

TEST_F(DocumentCopyTest, ACopyIntoItsOwnGroupLandsBesideTheSourceFiles) {
  two_supplies();
  auto copies = operations::copy_documents_into_group(conn(), root(), {image}, "M-000001");
  ASSERT_TRUE(copies) << copies.error();
  // M-000001 already holds image at 0 and pdf at 1. The originals still occupy their names, so the
  // copy's files take " (1)".
  EXPECT_EQ((*copies)[0].sort_order, 2);
  auto copied = pages((*copies)[0].id);
  EXPECT_EQ(copied[0].stored_path, std::string(kSupply) + "паспорт (1).jpg");
  EXPECT_EQ(copied[1].stored_path, std::string(kSupply) + "акт (1).png");
  EXPECT_EQ(stored_paths(image),
            (std::vector<std::string>{std::string(kSupply) + "паспорт.jpg", std::string(kSupply) + "акт.png"}));
}

TEST_F(DocumentCopyTest, ADocumentWithoutPagesIsCopiedWithItsPageCount) {
  two_supplies();
  auto empty = put_document("M-000001", {});
  // The copy keeps the row's page_count even though the document has no page rows.
  sql("UPDATE documents SET page_count = 3 WHERE id = '" + empty + "'");
  auto copies = operations::copy_documents_into_group(conn(), root(), {empty}, "M-000002");
  ASSERT_TRUE(copies) << copies.error();
  EXPECT_EQ(document((*copies)[0].id).page_count, 3);
  EXPECT_TRUE(pages((*copies)[0].id).empty());
}

TEST_F(DocumentCopyTest, RefusalsWriteNothing) {
  two_supplies();
  const std::string missing_file = std::string(kSupply) + "пропал.jpg";
  // A page row whose file was never written.
  auto lost = put_document("M-000001", {{"пропал.jpg", missing_file}});
  struct Case {
    std::vector<std::string> ids;
    std::string group;
    std::string error;
  };
  // The last two cases fail after a valid document. In the file case, image's files may already be
  // copied before the failure.
  const std::vector<Case> cases = {
      {{}, "M-000002", "No documents selected"},
      {{image}, "M-000404", "Group not found: M-000404"},
      {{image, "DOC-000404"}, "M-000002", "Document not found: DOC-000404"},
      {{image, lost}, "M-000002", "File not found: " + (root() / missing_file).string()},
  };
  const auto before = snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto copies = operations::copy_documents_into_group(conn(), root(), c.ids, c.group);
    ASSERT_FALSE(copies);
    EXPECT_EQ(copies.error(), c.error);
    // A snapshot taken again after each failure must match the one taken before all the cases.
    EXPECT_EQ(snapshot(), before);  // the copies made before the missing file are gone again
  }
}

TEST_F(DocumentCopyTest, AFailureAtAnyStepDeletesEveryFileTheCallCopied) {
  two_supplies();
  const auto before = snapshot();
  {
    SCOPED_TRACE("the third copy fails");
    FaultyFileSystem faulty;
    ScopedFileSystem scoped(faulty);
    // Image's two pages copy first and pdf's single file is the third copy. The two copies already
    // made are then removed, which is why Remove is called twice.
    faulty.fail_nth(Op::Copy, 3);
    auto copies = operations::copy_documents_into_group(conn(), root(), {image, pdf}, "M-000002");
    ASSERT_FALSE(copies);
    EXPECT_EQ(copies.error(), "Input/output error (os error 5)");
    EXPECT_EQ(faulty.calls(Op::Remove), 2);
  }
  EXPECT_EQ(snapshot(), before);
  {
    SCOPED_TRACE("the disk fills up during a copy");
    // The second copy is акт.png, which is left half written. The snapshot check below shows that
    // partial file is removed as well.
    FillingDisk disk;
    ScopedFileSystem scoped(disk);
    auto copies = operations::copy_documents_into_group(conn(), root(), {image, pdf}, "M-000002");
    ASSERT_FALSE(copies);
    EXPECT_EQ(copies.error(), "No space left on device (os error 28)");
  }
  EXPECT_EQ(snapshot(), before);
  // Each table is broken in turn, so the failure comes once at document rows and once at page
  // rows.
  for (const char* table : {"documents", "document_pages"}) {
    SCOPED_TRACE(std::string("the rows of ") + table + " cannot be written");
    break_inserts_of(table);
    auto copies = operations::copy_documents_into_group(conn(), root(), {image, pdf}, "M-000002");
    ASSERT_FALSE(copies);
    EXPECT_EQ(copies.error(), "boom");
    // The failure leaves no transaction open on the shared connection.
    EXPECT_FALSE(conn().in_transaction());
    // Drops the trigger so the next table's case, and the snapshot, see normal inserts.
    sql(std::string("DROP TRIGGER boom_insert_") + table);
    EXPECT_EQ(snapshot(), before);
  }
}

}  // namespace
}  // namespace groups_test
