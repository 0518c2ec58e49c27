/*
 * Tests relocate_saved_page, which moves one page of a saved document to the end of another
 * document, or into a new document of a group. Depending on the case, an image page's file is
 * moved, copied when other pages share it, or left in place for an incoming group. A page of a PDF
 * is written out as a file of its own, and the source PDF is rewritten without it only when no
 * other document, outside path or missing page prevents that. Page contents are checked by
 * rendering them with the pdftoppm and qpdf command-line tools. Failure cases inject faults into
 * files and rows and expect the snapshot unchanged, and a backup left after the commit must be
 * cleared by settle_file_intents. The parameterised sequences check that every page keeps showing
 * what it showed at the start.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "common/fs.hpp"
#include "core/operations/file_intent.hpp"
#include "core/operations/page_move.hpp"
#include "tests/catalogue/groups_fixture.hpp"
#include "tests/support/pdf_builder.hpp"

namespace groups_test {
namespace {

using common::fs::FaultyFileSystem;
using common::fs::Op;
using common::fs::ScopedFileSystem;
using Colour = std::array<int, 3>;

constexpr const char* kSource = "3_Материалы/M001/";
constexpr const char* kTarget = "3_Материалы/M002/";
constexpr const char* kIn = "3_Материалы/_Входящие/";

// The colour at the centre of every page of a PDF, as pdftoppm renders them; empty when the file
// cannot be rendered.
std::vector<Colour> page_colours(const fs::path& pdf) {
  std::vector<Colour> out;
  // -singlefile makes pdftoppm write exactly prefix.ppm next to the PDF. It is removed right after
  // reading, so a later page never reads an older render.
  const fs::path prefix = pdf.parent_path() / "render";
  for (int page = 1;; ++page) {
    const std::string cmd = "pdftoppm -r 18 -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) +
                            " '" + pdf.string() + "' '" + prefix.string() + "' 2>/dev/null";
    // A non-zero exit ends the list: a missing file, a non-PDF or a missing tool gives an empty
    // result.
    if (std::system(cmd.c_str()) != 0) break;
    const std::string ppm = testpdf::read_file(prefix.string() + ".ppm");
    fs::remove(prefix.string() + ".ppm");
    std::istringstream in(ppm);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    // The centre pixel lies (h/2·w + w/2)·3 bytes past the header. For a 10×14 render that is
    // (7·10+5)·3 = 225 bytes.
    const size_t at = static_cast<size_t>(in.tellg()) + (static_cast<size_t>(h / 2 * w + w / 2)) * 3;
    // Anything but a binary P6 image, or a file too short to hold the centre pixel, ends the list.
    if (magic != "P6" || at + 3 > ppm.size()) break;
    out.push_back({static_cast<unsigned char>(ppm[at]), static_cast<unsigned char>(ppm[at + 1]),
                   static_cast<unsigned char>(ppm[at + 2])});
    // pdftoppm renders the last page again for numbers past the end: stop at the page count.
    if (page >= 50) break;
    // Continues only while qpdf reports more pages than were rendered. For a three-page PDF the
    // test fails after page 3, leaving three colours.
    const std::string count_cmd = "test \"$(qpdf --show-npages '" + pdf.string() + "')\" -gt " + std::to_string(page);
    if (std::system(count_cmd.c_str()) != 0) break;
  }
  return out;
}

// The fill colour the builder gives page page_index, counted from 0.
Colour colour_of(int page_index) {
  const auto& c = testpdf::kPageColours[static_cast<size_t>(page_index)];
  return {c[0], c[1], c[2]};
}

// A disk that fills up during the n-th write: half of the bytes reach the file, then it fails.
class FillingDisk : public common::fs::FileSystem {
 public:
  // nth counts writes from 1, across every file written while the disk is in place.
  explicit FillingDisk(int nth) : nth_(nth) {}
  common::Status write_file(const fs::path& file, std::string_view bytes) override {
    // Every other write passes straight through.
    if (++writes_ != nth_) return FileSystem::write_file(file, bytes);
    (void)FileSystem::write_file(file, bytes.substr(0, bytes.size() / 2));
    return common::fail("No space left on device (os error 28)");
  }

 private:
  int nth_;
  int writes_ = 0;
};

class PageMoveTest : public Groups2Test {
 protected:
  // Confirmed supplies M-000001 (folder M001) and M-000002 (folder M002), an incoming supply
  // M-000003; in M001 a three-page image document, in M002 a four-page one.
  void two_supplies() {
    put_group("M-000001", kMaterials, "Первая", false, std::string("3_Материалы/M001"));
    put_group("M-000002", kMaterials, "Вторая", false, std::string("3_Материалы/M002"));
    put_group("M-000003", kMaterials, "Входящая", true, std::string("3_Материалы/_Входящие"));
    std::vector<std::pair<std::string, std::string>> three, four;
    for (int i = 1; i <= 3; ++i) {
      const std::string name = "лист" + std::to_string(i) + ".jpg";
      put_file(std::string(kSource) + name, "source-" + std::to_string(i));
      three.emplace_back(name, std::string(kSource) + name);
    }
    for (int i = 1; i <= 4; ++i) {
      const std::string name = "цель" + std::to_string(i) + ".jpg";
      put_file(std::string(kTarget) + name, "target-" + std::to_string(i));
      four.emplace_back(name, std::string(kTarget) + name);
    }
    // Ids of the three-page document in M001 and the four-page one in M002.
    source = put_document("M-000001", three);
    target = put_document("M-000002", four);
  }
  // A three-page PDF, each page filled with its own colour, imported as one document of M-000001.
  std::string shared_pdf_document() {
    testpdf::Builder b;
    testpdf::colour_pages(b, 3);
    put_file(std::string(kSource) + "пакет.pdf", b.build().bytes);
    const std::string pdf = std::string(kSource) + "пакет.pdf";
    return put_document("M-000001", {{"пакет.pdf", pdf}, {"пакет.pdf", pdf}, {"пакет.pdf", pdf}}, true);
  }
  // Each page as id#number, in the order pages() returns them, so both renumbering and kept
  // numbers can be checked.
  std::vector<std::string> page_ids(const std::string& doc) {
    std::vector<std::string> out;
    for (const auto& p : pages(doc)) out.push_back(p.id + "#" + std::to_string(p.page_num));
    return out;
  }
  std::string source, target;
};

TEST_F(PageMoveTest, RefusalsTouchNothing) {
  two_supplies();
  // This document is detached from its group below, so that both as source and as target it is
  // refused as not bound to a supply.
  put_file(std::string(kSource) + "без группы.jpg", "loose");
  auto loose = put_document("M-000001", {{"без группы.jpg", std::string(kSource) + "без группы.jpg"}});
  sql("UPDATE documents SET group_id = NULL WHERE id = '" + loose + "'");
  // The file of this document is never written, so its page file is missing.
  auto lost = put_document("M-000001", {{"пропал.jpg", std::string(kSource) + "пропал.jpg"}});
  using Opt = std::optional<std::string>;
  struct Case {
    std::string source;
    int32_t page;
    Opt target_document, target_group;
    std::string error;
  };
  // Each case gives a source, a page number, the optional target document and group, and the error
  // expected. Pages 0 and 4 of a three-page document are out of range, and a target equal to the
  // source is refused even when a group is also given.
  const std::vector<Case> cases = {
      {"DOC-000404", 1, target, {}, "Document not found: DOC-000404"},
      {source, 1, source, Opt("M-000002"), "Лист уже в этом документе"},
      {loose, 1, target, {}, "Документ не привязан к поставке"},
      {source, 0, target, {}, "Страница не найдена: №0"},
      {source, 4, {}, {}, "Страница не найдена: №4"},
      {source, 1, Opt("DOC-000404"), Opt("M-000002"), "Document not found: DOC-000404"},
      {source, 1, loose, {}, "Документ не привязан к поставке"},
      {source, 1, {}, Opt("M-000404"), "Supply not found: M-000404"},
      {lost, 1, target, {}, std::string("Файл листа не найден: ") + kSource + "пропал.jpg"},
  };
  const auto before = snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto moved = operations::relocate_saved_page(conn(), root(), c.source, c.page, c.target_document, c.target_group);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), c.error);
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(PageMoveTest, AnImagePageBecomesTheLastPageOfTheTargetInItsFolder) {
  two_supplies();
  // With both a target document and a group given, the page goes to the target document and its
  // folder M002, not to M-000001.
  auto moved = operations::relocate_saved_page(conn(), root(), source, 2, target, std::string("M-000001"));
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->id, target);
  EXPECT_EQ(moved->page_count, 5);
  auto received = pages(target);
  ASSERT_EQ(received.size(), 5u);
  EXPECT_EQ(received[4].id, source + "-p02");  // the page keeps its id
  EXPECT_EQ(received[4].page_num, 5);
  // No file in M002 has this name, so it is kept.
  EXPECT_EQ(received[4].stored_path, std::string(kTarget) + "лист2.jpg");
  EXPECT_EQ(received[4].filename, "лист2.jpg");
  EXPECT_TRUE(file_has(std::string(kTarget) + "лист2.jpg", "source-2"));
  EXPECT_FALSE(fs::exists(root() / kSource / "лист2.jpg"));

  // The image pages left are renumbered without a gap.
  EXPECT_EQ(page_ids(source), (std::vector<std::string>{source + "-p01#1", source + "-p03#2"}));
  EXPECT_EQ(document(source).page_count, 2);
}

TEST_F(PageMoveTest, MovingTheOnlyPageDeletesTheEmptiedDocumentButNotItsGroup) {
  two_supplies();
  put_group("M-000004", kMaterials, "Одна страница", false, std::string("3_Материалы/M004"));
  put_file("3_Материалы/M004/один.jpg", "only");
  auto single = put_document("M-000004", {{"один.jpg", "3_Материалы/M004/один.jpg"}});
  auto moved = operations::relocate_saved_page(conn(), root(), single, 1, target, {});
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->page_count, 5);
  // The emptied document is deleted, while its group stays.
  EXPECT_FALSE(has_document(single));
  EXPECT_TRUE(has_group("M-000004"));
  EXPECT_EQ(pages(target)[4].id, single + "-p01");
}

TEST_F(PageMoveTest, APageMovedOntoASupplyWithoutFolderMakesANewVerifiedDocument) {
  two_supplies();
  // M004 exists on disk, so the new folder for M-000005 is M005 even though M003 is free.
  fs::create_directories(root() / "3_Материалы/M004");
  put_group("M-000005", kMaterials, "Новая", false);
  // An empty document with sort order 6 in the target group, so the new document's sort order must
  // be 7.
  put_document("M-000005", {});
  sql("UPDATE documents SET sort_order = 6 WHERE group_id = 'M-000005'");
  // Sets the fields that the new document must copy from the source. The status pending still
  // becomes verified in the copy.
  sql("UPDATE documents SET doc_type = 'Паспорт', doc_number = '12', manufacturer = 'Завод', ocr_confidence = 0.5, "
      "original_name = 'скан.pdf', gost_tu = 'ГОСТ 1', status = 'pending' WHERE id = '" +
      source + "'");

  auto moved = operations::relocate_saved_page(conn(), root(), source, 3, {}, std::string("M-000005"));
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(group("M-000005").folder_path, "3_Материалы/M005");
  // DOC-000001 to DOC-000003 are taken by the source, the target and the empty document, so the
  // new one is DOC-000004.
  EXPECT_EQ(moved->id, "DOC-000004");
  EXPECT_EQ(moved->group_id, "M-000005");
  EXPECT_EQ(moved->status, "verified");
  EXPECT_EQ(moved->doc_type, "Паспорт");
  EXPECT_EQ(moved->doc_number, "12");
  EXPECT_EQ(moved->manufacturer, "Завод");
  EXPECT_EQ(moved->ocr_confidence, 0.5);
  EXPECT_EQ(moved->original_name, "скан.pdf");
  EXPECT_EQ(moved->gost_tu, "ГОСТ 1");
  EXPECT_EQ(moved->page_count, 1);
  EXPECT_EQ(moved->sort_order, 7);
  EXPECT_EQ(moved->created_at, kFixedTimeText);
  EXPECT_EQ(stored_paths(moved->id), std::vector<std::string>{"3_Материалы/M005/лист3.jpg"});
  EXPECT_EQ(page_ids(moved->id), std::vector<std::string>{source + "-p03#1"});
  EXPECT_EQ(document(source).page_count, 2);

  // Without a target the new document goes into the source's own group.
  auto own = operations::relocate_saved_page(conn(), root(), source, 1, {}, {});
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own->group_id, "M-000001");
  // The target folder is the source's own, where the file still stands under its name when the new
  // name is chosen, so the page gets the numbered name.
  EXPECT_EQ(stored_paths(own->id), std::vector<std::string>{std::string(kSource) + "лист1 (1).jpg"});
}

TEST_F(PageMoveTest, APageMovedIntoAnIncomingGroupKeepsItsFile) {
  two_supplies();
  const auto files = snapshot().files;
  auto moved = operations::relocate_saved_page(conn(), root(), source, 1, {}, std::string("M-000003"));
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->group_id, "M-000003");
  // Into an incoming group, an image page keeps its stored path and no file on disk changes.
  EXPECT_EQ(stored_paths(moved->id), std::vector<std::string>{std::string(kSource) + "лист1.jpg"});
  EXPECT_EQ(snapshot().files, files);
}

TEST_F(PageMoveTest, AFileInTheTargetFolderGetsANumberedName) {
  two_supplies();
  // A second file in the target folder, so the page moved onto its own folder's document meets a
  // clash.
  put_file(std::string(kTarget) + "scan.jpg", "scan");
  auto other = put_document("M-000002", {{"scan.jpg", std::string(kTarget) + "scan.jpg"}});
  auto moved = operations::relocate_saved_page(conn(), root(), other, 1, target, {});
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(pages(target)[4].stored_path, std::string(kTarget) + "scan (1).jpg");
  EXPECT_EQ(entries("3_Материалы/M002"),
            (std::vector<std::string>{"scan (1).jpg", "цель1.jpg", "цель2.jpg", "цель3.jpg", "цель4.jpg"}));
}

TEST_F(PageMoveTest, AnImageOtherPagesShareIsCopied) {
  two_supplies();
  put_file(std::string(kSource) + "общий.jpg", "shared");
  const std::string shared = std::string(kSource) + "общий.jpg";
  // Two rows naming one file: moving one of them copies the file and leaves the original to the
  // other row.
  auto doc = put_document("M-000001", {{"общий.jpg", shared}, {"общий.jpg", shared}});
  auto moved = operations::relocate_saved_page(conn(), root(), doc, 1, target, {});
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(pages(target)[4].stored_path, std::string(kTarget) + "общий.jpg");
  EXPECT_TRUE(file_has(std::string(kTarget) + "общий.jpg", "shared"));
  EXPECT_EQ(stored_paths(doc), std::vector<std::string>{shared});
  EXPECT_TRUE(file_has(shared, "shared"));

  // Into an incoming group too: confirming that group later moves its own copy, not the source's file.
  put_file(std::string(kSource) + "второй.jpg", "second");
  const std::string second = std::string(kSource) + "второй.jpg";
  auto pair = put_document("M-000001", {{"второй.jpg", second}, {"второй.jpg", second}});
  // Unlike a page with a file of its own, a shared image is copied into the incoming folder, so
  // the incoming group owns a file separate from the source's.
  auto incoming = operations::relocate_saved_page(conn(), root(), pair, 2, {}, std::string("M-000003"));
  ASSERT_TRUE(incoming) << incoming.error();
  EXPECT_EQ(stored_paths(incoming->id), std::vector<std::string>{std::string(kIn) + "второй.jpg"});
  EXPECT_TRUE(file_has(std::string(kIn) + "второй.jpg", "second"));
  EXPECT_EQ(stored_paths(pair), std::vector<std::string>{second});
  EXPECT_TRUE(file_has(second, "second"));
}

TEST_F(PageMoveTest, APageCutOutOfASharedPdfLeavesEveryPageItsOwnContent) {
  two_supplies();
  auto pdf = shared_pdf_document();
  // First checks that rendering works and that each page has its own colour.
  ASSERT_EQ(page_colours(root() / kSource / "пакет.pdf"),
            (std::vector<Colour>{colour_of(0), colour_of(1), colour_of(2)}));

  auto moved = operations::relocate_saved_page(conn(), root(), pdf, 2, target, {});
  ASSERT_TRUE(moved) << moved.error();
  auto received = pages(target)[4];
  // The cut-out page is written as a one-page PDF under the source file's name in the target
  // folder.
  EXPECT_EQ(received.stored_path, std::string(kTarget) + "пакет.pdf");
  EXPECT_TRUE(received.is_pdf);
  EXPECT_EQ(page_colours(root() / kTarget / "пакет.pdf"), std::vector<Colour>{colour_of(1)});

  // The two rows left are pages 1 and 2 of the shared PDF, which now holds the first and third pages.
  EXPECT_EQ(page_ids(pdf), (std::vector<std::string>{pdf + "-p01#1", pdf + "-p03#2"}));
  EXPECT_EQ(stored_paths(pdf), std::vector<std::string>(2, std::string(kSource) + "пакет.pdf"));
  EXPECT_EQ(page_colours(root() / kSource / "пакет.pdf"), (std::vector<Colour>{colour_of(0), colour_of(2)}));
  // The source PDF is rewritten in place, and no backup or spare file stays in the folder.
  EXPECT_EQ(entries("3_Материалы/M001"),
            (std::vector<std::string>{"лист1.jpg", "лист2.jpg", "лист3.jpg", "пакет.pdf"}));

  // Into an incoming group the page is cut out too, into the section's incoming folder.
  auto incoming = operations::relocate_saved_page(conn(), root(), pdf, 2, {}, std::string("M-000003"));
  ASSERT_TRUE(incoming) << incoming.error();
  EXPECT_EQ(stored_paths(incoming->id), std::vector<std::string>{std::string(kIn) + "пакет.pdf"});
  EXPECT_EQ(page_colours(root() / kIn / "пакет.pdf"), std::vector<Colour>{colour_of(2)});
  EXPECT_EQ(page_colours(root() / kSource / "пакет.pdf"), std::vector<Colour>{colour_of(0)});

  // The last row of the document is its only file's only page: it simply moves.
  auto last = operations::relocate_saved_page(conn(), root(), pdf, 1, target, {});
  ASSERT_TRUE(last) << last.error();
  EXPECT_FALSE(has_document(pdf));
  // The first cut-out already holds the plain name in M002, so this one is numbered.
  EXPECT_EQ(pages(target)[5].stored_path, std::string(kTarget) + "пакет (1).pdf");
  EXPECT_EQ(page_colours(root() / kTarget / "пакет (1).pdf"), std::vector<Colour>{colour_of(0)});
}

TEST_F(PageMoveTest, ASharedPdfOfOtherDocumentsOrOutsideTheProjectIsNotRewritten) {
  two_supplies();
  testpdf::Builder b;
  testpdf::colour_pages(b, 3);
  const std::string bytes = b.build().bytes;
  testsupport::TempDir elsewhere;
  put_file(std::string(kSource) + "пакет.pdf", bytes);
  testsupport::write_file(elsewhere / "чужой.pdf", bytes);
  const std::string inside = std::string(kSource) + "пакет.pdf";
  const std::string outside = (elsewhere / "чужой.pdf").string();
  // This file is named twice by this document and once more by another.
  auto twice = put_document("M-000001", {{"пакет.pdf", inside}, {"пакет.pdf", inside}});
  put_document("M-000001", {{"пакет.pdf", inside}});
  auto external = put_document("M-000001", {{"чужой.pdf", outside}, {"чужой.pdf", outside}}, true);
  // Another document naming the file in another form: with "\" separators, or by its absolute path.
  const std::string other = std::string(kSource) + "общий.pdf";
  put_file(other, bytes);
  auto by_other_form = put_document("M-000001", {{"общий.pdf", other}, {"общий.pdf", other}});
  // The same file named with backslash separators by another document.
  put_document("M-000001", {{"общий.pdf", "3_Материалы\\M001\\общий.pdf"}});
  const std::string copied = std::string(kSource) + "копия.pdf";
  put_file(copied, bytes);
  auto by_absolute = put_document("M-000001", {{"копия.pdf", copied}, {"копия.pdf", copied}});
  // The same file named by an absolute path with a "./" inside by another document.
  put_document("M-000001", {{"копия.pdf", (root() / "3_Материалы/./M001/копия.pdf").string()}});
  // Marks every row as a PDF page, including those made without the PDF flag.
  sql("UPDATE document_pages SET is_pdf = 1");

  for (const auto& [doc, file] : std::vector<std::pair<std::string, fs::path>>{{twice, root() / inside},
                                                                               {external, fs::path(outside)},
                                                                               {by_other_form, root() / other},
                                                                               {by_absolute, root() / copied}}) {
    SCOPED_TRACE(doc);
    auto moved = operations::relocate_saved_page(conn(), root(), doc, 2, target, {});
    ASSERT_TRUE(moved) << moved.error();
    // Each shared file keeps its bytes, while the target still receives a one-page PDF of the
    // moved page.
    EXPECT_EQ(testsupport::read_file(file), bytes);
    EXPECT_EQ(page_colours(root() / pages(target).back().stored_path), std::vector<Colour>{colour_of(1)});
  }
}

// A shared PDF left as it is still holds the moved page, so the pages after it keep their numbers:
// closing the gap would make each of them show its neighbour's content.
TEST_F(PageMoveTest, PagesOfASharedPdfLeftAsItIsKeepTheirNumbers) {
  two_supplies();
  testpdf::Builder b;
  testpdf::colour_pages(b, 3);
  const std::string bytes = b.build().bytes;
  testsupport::TempDir elsewhere;
  const std::string inside = std::string(kSource) + "пакет.pdf";
  const std::string outside = (elsewhere / "чужой.pdf").string();
  put_file(inside, bytes);
  testsupport::write_file(outside, bytes);

  // Makes a document of three rows naming the same file, so the rows stand for its pages 1, 2 and
  // 3.
  auto three_rows = [&](const std::string& stored) {
    const std::string name = fs::path(stored).filename().string();
    return put_document("M-000001", {{name, stored}, {name, stored}, {name, stored}}, true);
  };
  const std::string named_twice = three_rows(inside);
  put_document("M-000001", {{"пакет.pdf", inside}}, true);
  const std::string external = three_rows(outside);
  // Rows 1, 3 and 4 of a three-page PDF: row 4 lies past its pages, so moving it takes none of them.
  const std::string copied = std::string(kSource) + "копия.pdf";
  put_file(copied, bytes);
  // Four rows over a three-page file; deleting the second leaves rows numbered 1, 3 and 4.
  const std::string past_the_end = put_document(
      "M-000001", {{"копия.pdf", copied}, {"копия.pdf", copied}, {"копия.pdf", copied}, {"копия.pdf", copied}}, true);
  sql("DELETE FROM document_pages WHERE id = '" + past_the_end + "-p02'");

  struct Case {
    std::string name, doc;
    int32_t page;
    fs::path file;
    std::vector<std::string> rows_left;
  };
  // The page argument picks the row by its number. Case 3 asks for 4, which selects the row past
  // the file's pages.
  const std::vector<Case> cases = {
      // clang-format off
      {"another document names the PDF", named_twice, 2, root() / inside,
       {named_twice + "-p01#1", named_twice + "-p03#3"}},
      {"the PDF lies outside the project", external, 2, fs::path(outside),
       {external + "-p01#1", external + "-p03#3"}},
      {"the page lies past the PDF's pages", past_the_end, 4, root() / copied,
       {past_the_end + "-p01#1", past_the_end + "-p03#3"}},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Rows that cannot be written leave rows and files as before.
      const auto before = snapshot();
      // Before the real move, the same move with page-row updates broken must leave rows and files
      // untouched.
      break_updates_of("document_pages");
      auto failed = operations::relocate_saved_page(conn(), root(), c.doc, c.page, target, {});
      sql("DROP TRIGGER boom_document_pages");
      ASSERT_FALSE(failed);
      EXPECT_EQ(failed.error(), "boom");
      EXPECT_EQ(snapshot(), before);
    }
    auto moved = operations::relocate_saved_page(conn(), root(), c.doc, c.page, target, {});
    ASSERT_TRUE(moved) << moved.error();
    // The file is not rewritten, because another document names it, or it lies outside, or the
    // moved row took none of its pages.
    EXPECT_EQ(testsupport::read_file(c.file), bytes);
    EXPECT_EQ(page_ids(c.doc), c.rows_left);
    EXPECT_EQ(document(c.doc).page_count, 2);
    // Each row left shows its own page: the first and the third.
    const auto colours = page_colours(c.file);
    ASSERT_EQ(colours.size(), 3u);
    std::vector<Colour> shown;
    // The file still has three pages, so each row shows the colour of its own number: the first
    // and the third.
    for (const auto& p : pages(c.doc)) shown.push_back(colours.at(static_cast<size_t>(p.page_num - 1)));
    EXPECT_EQ(shown, (std::vector<Colour>{colour_of(0), colour_of(2)}));
  }
}

TEST_F(PageMoveTest, AFailureAtAnyStepLeavesRowsAndFilesAsBefore) {
  two_supplies();
  auto pdf = shared_pdf_document();
  put_file(std::string(kSource) + "общий.jpg", "shared");
  const std::string shared = std::string(kSource) + "общий.jpg";
  auto image_pair = put_document("M-000001", {{"общий.jpg", shared}, {"общий.jpg", shared}});
  const auto before = snapshot();

  struct Case {
    std::string name;
    std::string doc;
    int32_t page;
    Op op;
    int nth;
  };
  // Writes of a cut-out: the page alone, then the PDF without it. Renames of a cut-out: the PDF
  // to its backup, then the new PDF into its place.
  const std::vector<Case> file_faults = {
      // clang-format off
      {"moving an image", source, 1, Op::Rename, 1},
      {"copying a shared image", image_pair, 2, Op::Copy, 1},
      {"writing the cut-out page", pdf, 2, Op::Write, 1},
      {"writing the PDF without the page", pdf, 2, Op::Write, 2},
      {"keeping the PDF aside", pdf, 2, Op::Rename, 1},
      {"putting the new PDF in place", pdf, 2, Op::Rename, 2},
      // clang-format on
  };
  // Each case fails a single file operation at its n-th call and expects an I/O error and an
  // unchanged snapshot.
  for (const auto& c : file_faults) {
    SCOPED_TRACE(c.name);
    FaultyFileSystem faulty;
    ScopedFileSystem scoped(faulty);
    faulty.fail_nth(c.op, c.nth);
    auto moved = operations::relocate_saved_page(conn(), root(), c.doc, c.page, target, {});
    ASSERT_FALSE(moved);
    // The I/O error may be wrapped in more text, so only its presence in the message is checked.
    EXPECT_NE(moved.error().find("Input/output error (os error 5)"), std::string::npos) << moved.error();
    EXPECT_EQ(snapshot(), before);
  }

  // Write 1 is the cut-out page and write 2 the PDF without it. Either way the message gains the
  // "PDF save error: " prefix, and the half-written file must go.
  for (int nth : {1, 2}) {
    SCOPED_TRACE("the disk fills up during write " + std::to_string(nth));
    FillingDisk disk(nth);
    ScopedFileSystem scoped(disk);
    auto moved = operations::relocate_saved_page(conn(), root(), pdf, 2, target, {});
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), "PDF save error: No space left on device (os error 28)");
    EXPECT_EQ(snapshot(), before);
  }

  // For each table, updates are broken for an image move, a shared image copy and a PDF cut-out in
  // turn, and the trigger is dropped after all three.
  for (const char* table : {"documents", "document_pages"}) {
    break_updates_of(table);
    for (const auto& [doc, page] :
         std::vector<std::pair<std::string, int32_t>>{{source, 1}, {image_pair, 2}, {pdf, 2}}) {
      SCOPED_TRACE(std::string(table) + " " + doc);
      auto moved = operations::relocate_saved_page(conn(), root(), doc, page, target, {});
      ASSERT_FALSE(moved);
      EXPECT_EQ(moved.error(), "boom");
      // No database transaction is left open after the failure.
      EXPECT_FALSE(conn().in_transaction());
      EXPECT_EQ(snapshot(), before);
    }
    sql(std::string("DROP TRIGGER boom_") + table);
  }
  {
    SCOPED_TRACE("a new document cannot be made");
    break_inserts_of("documents");
    // The target group has no document named, so a new document must be inserted, and that insert
    // fails.
    auto moved = operations::relocate_saved_page(conn(), root(), pdf, 3, {}, std::string("M-000002"));
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), "boom");
    EXPECT_EQ(snapshot(), before);
  }
  {
    SCOPED_TRACE("a PDF that cannot be read");
    // The PDF is replaced by text, and the snapshot is taken after that, so the failed move is
    // compared against the broken state.
    put_file(std::string(kSource) + "пакет.pdf", "not a pdf");
    const auto broken = snapshot();
    auto moved = operations::relocate_saved_page(conn(), root(), pdf, 2, target, {});
    ASSERT_FALSE(moved);
    // rfind with position 0 checks that the message starts with this text.
    EXPECT_EQ(moved.error().rfind("PDF load error (", 0), 0u) << moved.error();
    EXPECT_EQ(snapshot(), broken);
  }
}

// A step left for after the commit that fails (the backup of the PDF a page was cut out of, which
// cannot be removed) stays in a record: the next open removes it and leaves the rows and files as
// the move left them, also when the page has moved on again before that open.
TEST_F(PageMoveTest, ABackupThatCannotBeRemovedAfterTheCommitGoesAtTheNextOpen) {
  two_supplies();
  const std::string pdf = shared_pdf_document();
  // The backup of the rewritten PDF takes the PDF's name plus .bak.
  const std::string backup = std::string(kSource) + "пакет.pdf.bak";
  struct Case {
    const char* name;
    bool moved_on;
  };
  for (const auto& c : {Case{"opened right after", false}, Case{"the page moved on before the next open", true}}) {
    SCOPED_TRACE(c.name);
    {
      FaultyFileSystem faulty;
      ScopedFileSystem scoped(faulty);
      // The first remove fails: removing the backup after the commit. The move still reports
      // success.
      faulty.fail_nth(Op::Remove, 1);
      auto moved = operations::relocate_saved_page(conn(), root(), pdf, 2, target, {});
      ASSERT_TRUE(moved) << moved.error();
      ASSERT_EQ(faulty.calls(Op::Remove), 1);
    }
    ASSERT_TRUE(fs::exists(root() / backup));
    if (c.moved_on) {
      const auto received = static_cast<int32_t>(pages(target).size());
      // The page that was received, the last one of the target, is moved on to a new document of
      // M-000001.
      auto again = operations::relocate_saved_page(conn(), root(), target, received, {}, std::string("M-000001"));
      ASSERT_TRUE(again) << again.error();
    }
    auto left = snapshot();
    // Expected state after settling: everything as the moves left it, minus the backup file.
    left.files.erase(backup);

    std::ostringstream diagnostics;
    // One record is settled, and nothing is written to the diagnostics stream.
    EXPECT_EQ(operations::settle_file_intents(conn(), root(), diagnostics), 1);
    EXPECT_EQ(diagnostics.str(), "");
    EXPECT_FALSE(fs::exists(root() / backup));
    EXPECT_EQ(snapshot(), left);
    EXPECT_TRUE(fs::is_empty(root() / "database" / "intents"));
  }
}

// A run of moves in which every page must go on showing the page it showed at the start. A page
// shows: an image its bytes; a PDF of one page that page, wherever it stands; a PDF of several
// pages the page its number names.
class PageMoveSequenceTest : public PageMoveTest {
 protected:
  // "A": a four-page PDF imported as one document of M-000001, its file also named by another
  // document ("other") so that it cannot be rewritten until that one goes; "B": the four images
  // of M-000002.
  void lay_out() {
    two_supplies();
    testpdf::Builder b;
    testpdf::colour_pages(b, 4);
    const std::string pdf = std::string(kSource) + "пакет.pdf";
    put_file(pdf, b.build().bytes);
    // Four rows naming the same four-page PDF, with page numbers 1 to 4.
    docs["A"] = put_document("M-000001", std::vector<std::pair<std::string, std::string>>(4, {"пакет.pdf", pdf}), true);
    docs["other"] = put_document("M-000001", {{"пакет.pdf", pdf}}, true);
    docs["B"] = target;
  }

  // Describes what a page shows: a missing file, an image's bytes, or the colour of its PDF page.
  // Rendered colours are cached by the file's bytes.
  std::string shown(const records::DocumentPage& page) {
    const fs::path file = project::resolve_stored_path(root(), page.stored_path);
    if (!fs::is_regular_file(file)) return "missing " + page.stored_path;
    const std::string bytes = testsupport::read_file(file);
    if (!page.is_pdf) return "image " + bytes;
    auto known = rendered.find(bytes);
    if (known == rendered.end()) known = rendered.emplace(bytes, page_colours(file)).first;
    const auto& colours = known->second;
    // A one-page file shows its only page whatever the row's number. For example, a cut-out row
    // numbered 5 shows colours[0], while row 3 of a four-page file shows colours[2].
    const size_t at = colours.size() == 1 ? 0 : static_cast<size_t>(page.page_num - 1);
    if (colours.empty() || page.page_num < 1 || at >= colours.size())
      return "page " + std::to_string(page.page_num) + " that " + page.stored_path + " lacks";
    const auto& c = colours[at];
    return "colour " + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
  }

  // Every page of the catalogue, by id, with what it shows.
  std::map<std::string, std::string> shown_pages() {
    std::map<std::string, std::string> out;
    auto st = common::sql::Statement::prepare(conn(), "SELECT DISTINCT document_id FROM document_pages");
    EXPECT_TRUE(st);
    std::vector<std::string> ids;
    // The loop ends when step gives an error, and breaks when it reports no further row.
    while (auto row = st->step()) {
      if (!*row) break;
      ids.push_back(*st->text(0));
    }
    for (const auto& id : ids)
      for (const auto& page : pages(id)) out[page.id] = shown(page);
    return out;
  }

  // Lists regular files under the materials folder that no row names, as text relative to the
  // root, such as a leftover backup or an abandoned original.
  std::vector<std::string> files_no_row_names() {
    std::set<std::string> named;
    auto st = common::sql::Statement::prepare(conn(), "SELECT stored_path FROM document_pages");
    EXPECT_TRUE(st);
    while (st->step().value_or(false)) named.insert(*st->text(0));
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root() / "3_Материалы")) {
      const std::string rel = e.path().lexically_relative(root()).generic_string();
      if (e.is_regular_file() && !named.contains(rel)) out.push_back(rel);
    }
    return out;
  }

  // Labels A, B and other mapped to document ids; steps name documents by these labels.
  std::map<std::string, std::string> docs;
  // Colours per rendered file, keyed by the file's bytes.
  std::map<std::string, std::vector<Colour>> rendered;
};

// A move of a page of one document (by its number there) to another document or, without one,
// to a new document of a group; or, with `release`, the other document naming the PDF goes, so
// that the next cut-out rewrites it.
struct SequenceStep {
  std::string doc;
  int32_t page;
  std::string to_doc;
  std::string to_group;
  bool release = false;
};
// A release step; its other fields are not read.
const SequenceStep kRelease{"", 0, "", "", true};

struct MoveSequence {
  const char* name;
  std::vector<SequenceStep> steps;
};
// Lets the test framework print a sequence by its name.
void PrintTo(const MoveSequence& s, std::ostream* os) { *os << s.name; }

// In the first sequence, page 2 is cut out while other still names the PDF, so the PDF stays as it
// is. After the release, pages 1 and 3 are cut out of a PDF that can now be rewritten.
const MoveSequence kMoveSequences[] = {
    {"a page cut out of a PDF left as it is, then moves that rewrite it",
     {{"A", 2, "B", ""}, kRelease, {"A", 1, "B", ""}, {"A", 3, "B", ""}}},
    {"a page cut out of a PDF left as it is, then an image after it moved out",
     {{"B", 1, "A", ""}, {"A", 2, "B", ""}, {"A", 5, "B", ""}}},
    {"the last page out, back again, then the first page out",
     {kRelease, {"A", 4, "B", ""}, {"B", 5, "A", ""}, {"A", 1, "B", ""}, {"A", 3, "", "M-000002"}}},
    {"the first and the last page cut out and kept, then a middle page rewritten out",
     {{"A", 1, "", "M-000002"}, {"A", 4, "B", ""}, kRelease, {"A", 2, "B", ""}, {"A", 2, "", "M-000001"}}},
    {"the last row left of a PDF, a later page, into an incoming group",
     {{"A", 1, "B", ""}, {"A", 2, "B", ""}, {"A", 3, "B", ""}, {"A", 4, "", "M-000003"}}},
};

class PageMoveSequences : public PageMoveSequenceTest, public ::testing::WithParamInterface<MoveSequence> {};

TEST_P(PageMoveSequences, EveryPageKeepsShowingItsOwnPage) {
  lay_out();
  auto before = shown_pages();
  // Checks first that every page shows a colour or image, so that the comparisons after each step
  // are meaningful.
  for (const auto& [id, what] : before)
    ASSERT_TRUE(what.starts_with("colour") || what.starts_with("image")) << id << " shows " << what;
  const auto& steps = GetParam().steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    const SequenceStep& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1));
    // A release deletes the other document's rows and the document itself through SQL, and drops
    // its one page from the expected map.
    if (step.release) {
      sql("DELETE FROM document_pages WHERE document_id = '" + docs["other"] + "'");
      sql("DELETE FROM documents WHERE id = '" + docs["other"] + "'");
      before.erase(docs["other"] + "-p01");
      continue;
    }
    std::optional<std::string> to_doc, to_group;
    if (!step.to_doc.empty()) to_doc = docs.at(step.to_doc);
    if (!step.to_group.empty()) to_group = step.to_group;
    auto moved = operations::relocate_saved_page(conn(), root(), docs.at(step.doc), step.page, to_doc, to_group);
    ASSERT_TRUE(moved) << moved.error();
    // After each step every page id must show exactly what it showed at the start.
    EXPECT_EQ(shown_pages(), before);
    EXPECT_EQ(files_no_row_names(), std::vector<std::string>{});
    for (const auto& [key, id] : docs) {
      if (!has_document(id)) continue;
      // Each document still present must have a page count equal to its number of rows.
      EXPECT_EQ(document(id).page_count, static_cast<int32_t>(pages(id).size())) << key;
    }
  }
}

// Names each instance sequence0, sequence1, and so on, by its index.
INSTANTIATE_TEST_SUITE_P(Moves, PageMoveSequences, ::testing::ValuesIn(kMoveSequences),
                         [](const auto& info) { return "sequence" + std::to_string(info.index); });

}  // namespace
}  // namespace groups_test
