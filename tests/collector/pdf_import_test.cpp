/*
 * Checks import_pdf_pages, which copies every object of a source PDF into a CollectedPdf under
 * fresh numbers and hangs its pages under the collection's own page tree, object 1. Doc writes
 * source bytes into a temporary folder, saves the collection and returns the file's bytes.
 * Doc::object then cuts one object's text out of them. The tests cover renumbering, the mending of
 * free and missing references, the last-page size rule, inheritance, object streams, files without
 * pages, failed or oversized files, indirect plain values and pages that the tree names more than
 * once.
 */
#include "core/collector/pdf_import.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <regex>

#include "tests/collector/collector_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace collectortest;
using collector::CollectedPdf;
using testsupport::TempDir;

struct Doc {
  TempDir dir;
  CollectedPdf pdf = std::move(*CollectedPdf::create(dir / "spool"));

  fs::path source(const std::string& name, const std::string& bytes) {
    testsupport::write_file(dir / name, bytes);
    return dir / name;
  }
  std::string save() {
    auto saved = pdf.save(dir / "out.pdf");
    // On a failed save the message is reported, and the read still runs, on whatever out.pdf
    // holds.
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().message);
    return testsupport::read_file(dir / "out.pdf");
  }
  // The text of object `n` in the saved file.
  static std::string object(const std::string& file, uint32_t n) {
    // Only generation-0 objects whose header starts a line are found. If the end marker is
    // missing, npos makes substr take the rest of the file.
    std::string head = "\n" + std::to_string(n) + " 0 obj\n";
    auto at = file.find(head);
    if (at == std::string::npos) return {};
    auto end = file.find("\nendobj\n", at);
    return file.substr(at + head.size(), end - at - head.size());
  }
};

TEST(PdfImport, ObjectsTakeTheNextNumbersInSourceOrderAndPagesJoinTheTree) {
  Doc d;
  // After raise_highest(4), source objects 1 to 9 become 5 to 13. The content at 3 becomes 7 and
  // the page at 4 becomes 8, as the checks below expect.
  d.pdf.raise_highest(4);
  testpdf::Builder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("");
  std::string kids;
  for (const auto& c : {kRed, kGreen, kBlue}) {
    int content = b.add(testpdf::stream_body(fill(c)));
    kids += std::to_string(b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                                 std::to_string(content) + " 0 R >>")) +
            " 0 R ";
  }
  // Object 2 was added empty to reserve its number and is filled once the kids are known.
  b.objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>";
  b.add("<< /Title (info) >>");  // object 9
  auto added = collector::import_pdf_pages(d.pdf, d.source("three.pdf", b.build("/Info 9 0 R").bytes));
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(added->page_count, 3u);
  EXPECT_EQ(added->last_width, 200.0f);
  EXPECT_EQ(d.pdf.highest(), 13u);
  EXPECT_EQ(d.pdf.page_count(), 3u);

  std::string file = d.save();
  // The saved text is reserialised without the source's spacing, and the kids are the renumbered
  // pages 4, 6 and 8.
  EXPECT_EQ(Doc::object(file, 1), "<</Type /Pages /Kids [8 0 R 10 0 R 12 0 R] /Count 3>>");
  EXPECT_NE(Doc::object(file, 8).find("/Parent 1 0 R"), std::string::npos);
  EXPECT_NE(Doc::object(file, 8).find("/Contents 7 0 R"), std::string::npos);
  EXPECT_EQ(Doc::object(file, 13), "<</Title (info)>>");
  // The source's own catalog and page tree stay, unreferenced.
  EXPECT_NE(Doc::object(file, 6).find("/Kids [8 0 R 10 0 R 12 0 R]"), std::string::npos);
  // The collection's catalog and its cross-reference stream take the numbers after the imports, 14
  // and 15, so the size is 16.
  EXPECT_EQ(Doc::object(file, 14), "<</Type /Catalog /Pages 1 0 R>>");
  EXPECT_NE(Doc::object(file, 15).find("/Type /XRef /Size 16 /W [1 4 2]"), std::string::npos);
  EXPECT_TRUE(qpdf_check(d.dir / "out.pdf"));
  // Rendering at page 2 shows the pages kept their source order.
  EXPECT_EQ(page_colour(d.dir / "out.pdf", 2), kGreen);
}

TEST(PdfImport, GapsCloseAndReferencesToMissingObjectsBecomeNull) {
  Doc d;
  testpdf::Builder b;
  b.objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  b.objects[2] = "<< /Type /Pages /Kids [5 0 R] /Count 1 >>";
  // 3 and 4 are free; 40 was never there. Without the mend they would point at the output's 3, 4
  // and 40, whatever those are.
  b.objects[5] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [3 0 R] /Thumb 40 0 R >>";
  auto added = collector::import_pdf_pages(d.pdf, d.source("gaps.pdf", b.build().bytes));
  ASSERT_TRUE(added) << added.error().message;
  // The output's tree holds 1, so the three live source objects close up to 2, 3 and 4 and leave
  // no gap.
  EXPECT_EQ(d.pdf.highest(), 4u);  // 1, 2, 5 became 2, 3, 4
  std::string file = d.save();
  std::string page = Doc::object(file, 4);
  EXPECT_NE(page.find("/Annots [null]"), std::string::npos) << page;
  // A null entry is no entry: the reader may drop it.
  EXPECT_EQ(page.find("40 0 R"), std::string::npos) << page;
  EXPECT_EQ(page.find("/Thumb 4"), std::string::npos) << page;
  // The source's own tree, now at 3, keeps the page under its new number.
  EXPECT_NE(Doc::object(file, 3).find("/Kids [4 0 R]"), std::string::npos);
  EXPECT_TRUE(qpdf_check(d.dir / "out.pdf"));
}

TEST(PdfImport, SizeOfTheLastPageFromItsOwnMediaBox) {
  struct Case {
    std::string box;
    float w, h;
  };
  // Only the page's own four-number box counts, as absolute differences: [10 20 5 5] gives |5 −
  // 10| = 5 wide and |5 − 20| = 15 high. A missing box or a malformed one falls back to 595 × 842,
  // even where the tree holds 300 × 400.
  const Case cases[] = {
      {"[0 0 612 792]", 612, 792},
      {"[10 20 5 5]", 5, 15},
      {"[0 0 595.2756 841.8898]", 595.2756f, 841.8898f},
      {"", 595, 842},              // inherited from the tree only
      {"[0 0 612]", 595, 842},     // three numbers
      {"[0 0 612 /X]", 595, 842},  // not a number
  };
  for (const auto& c : cases) {
    Doc d;
    auto added = collector::import_pdf_pages(
        d.pdf, d.source("p.pdf", pdf_of({{kRed, "[0 0 50 50]"}, {kBlue, c.box}}, " /MediaBox [0 0 300 400]")));
    EXPECT_TRUE(added) << c.box << ": " << added.error().message;
    if (!added) continue;
    EXPECT_EQ(added->page_count, 2u);
    EXPECT_EQ(added->last_width, c.w) << c.box;
    EXPECT_EQ(added->last_height, c.h) << c.box;
  }
  // A box stored as a reference is not the page's own array.
  Doc d;
  testpdf::Builder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox 4 0 R >>");
  b.add("[0 0 612 792]");
  auto added = collector::import_pdf_pages(d.pdf, d.source("ref.pdf", b.build().bytes));
  ASSERT_TRUE(added);
  // An indirect MediaBox falls back to the 595 × 842 default.
  EXPECT_EQ(added->last_width, 595.0f);
  EXPECT_EQ(added->last_height, 842.0f);
}

TEST(PdfImport, InheritedAttributesAreCarriedOntoThePages) {
  Doc d;
  // The imported page hangs under the collection's tree, so its size and colour survive only if
  // the source tree's MediaBox and Resources reach the page itself.
  auto added = collector::import_pdf_pages(d.pdf, d.source("inh.pdf", pdf_with_inherited_resources(kBlue)));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->last_width, 595.0f);  // the size rule reads the page's own box only
  d.save();
  EXPECT_TRUE(qpdf_check(d.dir / "out.pdf"));
  // 300 × 300 comes from the tree's box, and blue shows that the inherited /Fm0 form was found.
  EXPECT_EQ(page_sizes(d.dir / "out.pdf"), (std::vector<std::string>{"300 x 300"}));
  EXPECT_EQ(page_colour(d.dir / "out.pdf", 1), kBlue);
}

TEST(PdfImport, ObjectStreamsAreWrittenAsPlainObjects) {
  Doc d;
  fs::path plain = d.source("plain.pdf", pdf_of_colours({kRed, kGreen}));
  fs::path packed = d.dir / "packed.pdf";
  ASSERT_EQ(run("qpdf --object-streams=generate " + quoted(plain) + " " + quoted(packed)), 0);
  // Confirms the packed source really holds object streams, so the check is not empty.
  ASSERT_NE(testsupport::read_file(packed).find("/ObjStm"), std::string::npos);
  auto added = collector::import_pdf_pages(d.pdf, packed);
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(added->page_count, 2u);
  std::string file = d.save();
  EXPECT_EQ(file.find("/ObjStm"), std::string::npos);
  // find equals rfind only when /XRef occurs at most once, so the source's cross-reference stream
  // was not copied.
  EXPECT_EQ(file.find("/XRef"), file.rfind("/XRef"));  // only our own cross-reference stream
  EXPECT_TRUE(qpdf_check(d.dir / "out.pdf"));
  EXPECT_EQ(page_colour(d.dir / "out.pdf", 1), kRed);
  EXPECT_EQ(page_colour(d.dir / "out.pdf", 2), kGreen);
}

TEST(PdfImport, APdfWithoutPagesAddsItsObjectsAndNoPage) {
  Doc d;
  testpdf::Builder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [] /Count 0 >>");
  auto added = collector::import_pdf_pages(d.pdf, d.source("none.pdf", b.build().bytes));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->page_count, 0u);
  EXPECT_EQ(added->last_width, 595.0f);
  EXPECT_EQ(added->last_height, 842.0f);
  // 3 is the output's tree plus the source's two objects; without a page the size is the 595 × 842
  // default.
  EXPECT_EQ(d.pdf.highest(), 3u);
  EXPECT_EQ(d.pdf.page_count(), 0u);
}

TEST(PdfImport, AFileThatIsNoPdfFailsAndLeavesTheDocumentAsItWas) {
  Doc d;
  // A good import first, so the checks below show that failures leave existing content untouched.
  ASSERT_TRUE(collector::import_pdf_pages(d.pdf, d.source("a.pdf", pdf_of_colours({kRed}))));
  const uint32_t highest = d.pdf.highest();
  // One file has no header at all, and the other has a header but breaks off inside its first
  // object.
  for (const std::string& bytes : {std::string("just some text, no PDF here"), std::string("%PDF-1.4\n1 0 obj <<")}) {
    fs::path bad = d.source("bad.pdf", bytes);
    auto added = collector::import_pdf_pages(d.pdf, bad);
    EXPECT_FALSE(added) << bytes;
    if (!added) {
      EXPECT_EQ(added.error().message, "не удалось открыть PDF: " + bad.string());
    }
    EXPECT_EQ(d.pdf.highest(), highest);
    EXPECT_EQ(d.pdf.page_count(), 1u);
  }
  auto missing = collector::import_pdf_pages(d.pdf, d.dir / "missing.pdf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "не удалось открыть PDF: " + (d.dir / "missing.pdf").string());
  // The cause carries the operating system's error code for a missing file.
  EXPECT_NE(missing.error().cause.find("(os error 2)"), std::string::npos);
  d.save();
  EXPECT_TRUE(qpdf_check(d.dir / "out.pdf"));
  EXPECT_EQ(page_sizes(d.dir / "out.pdf").size(), 1u);
}

// Objects whose whole value is a number, string, name or boolean, as LibreOffice and cairo keep
// stream lengths and some producers a page's turn.
TEST(PdfImport, IndirectPlainValuesAreCopiedAsValues) {
  Doc d;
  testpdf::Builder b;
  const std::string content = fill(kRed, "300 300");
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Rotate 5 0 R /Contents 4 0 R >>");
  // The stream is written by hand so that its /Length is an indirect reference to object 6.
  b.add("<< /Length 6 0 R >>\nstream\n" + content + "\nendstream");
  // Source objects are numbered in add order, 1 to 11, and each output number is one higher.
  b.add("90");                                                            // 5: the page's turn
  b.add(std::to_string(content.size()));                                  // 6: the content's length
  b.add("<< /Title 8 0 R /Trapped 9 0 R /Flag 10 0 R /Scale 11 0 R >>");  // 7: the document's information
  b.add("(Akt \\(1\\))");                                                 // 8
  b.add("/False");                                                        // 9
  b.add("true");                                                          // 10
  b.add("0.5");                                                           // 11
  auto added = collector::import_pdf_pages(d.pdf, d.source("plain.pdf", b.build("/Info 7 0 R").bytes));
  ASSERT_TRUE(added) << added.error().message;
  std::string file = d.save();
  // Source n is output n + 1 (the output's page tree is 1).
  const std::pair<uint32_t, std::string> values[] = {
      {6, "90"}, {7, std::to_string(content.size())}, {9, "(Akt \\(1\\))"}, {10, "/False"}, {11, "true"}, {12, "0.5"}};
  for (const auto& [n, value] : values) EXPECT_EQ(Doc::object(file, n), value) << "object " << n;
  // The reference to the turn stays a reference to the copied value, rather than being inlined.
  EXPECT_NE(Doc::object(file, 4).find("/Rotate 6 0 R"), std::string::npos) << Doc::object(file, 4);
  EXPECT_TRUE(qpdf_check(d.dir / "out.pdf"));
  // The page is shown turned: poppler reads the turn and renders the 300 × 100 page upright.
  EXPECT_TRUE(
      std::regex_search(capture("pdfinfo -f 1 -l 1 " + quoted(d.dir / "out.pdf")), std::regex("Page +1 rot: +90\n")));
  // At 72 dpi one point is one pixel, so the 300 × 100 page turned by 90 degrees renders 100 wide
  // and 300 high.
  run("pdftoppm -r 72 -singlefile " + quoted(d.dir / "out.pdf") + " " + quoted(d.dir / "turned"));
  std::ifstream ppm(d.dir / "turned.ppm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0;
  ppm >> magic >> w >> h;
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 300);
}

// However often the page tree names a page object, it is one page of the collection.
TEST(PdfImport, APageNamedMoreThanOnceIsOnePage) {
  struct Case {
    const char* what;
    std::string kids;  // the root's kids; objects 3 (a page) and 4 (a node holding 3) exist
    std::string node_kids;
    uint64_t pages;
  };
  std::string thousand;
  for (int i = 0; i < 1000; ++i) thousand += "3 0 R ";
  const Case cases[] = {
      {"one page a thousand times", "[" + thousand + "]", "[]", 1},
      {"in the root and in a node", "[3 0 R 4 0 R]", "[3 0 R]", 1},
      {"a node that names the root", "[3 0 R 4 0 R]", "[2 0 R 3 0 R]", 1},
      {"a node named twice", "[4 0 R 4 0 R]", "[3 0 R]", 1},
  };
  for (const auto& c : cases) {
    Doc d;
    testpdf::Builder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    // /Count claims 1000 in every case, yet only one page is expected, so the import must not
    // count pages by /Count.
    b.add("<< /Type /Pages /Kids " + c.kids + " /Count 1000 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>");
    // Object 4 is an intermediate node; in the third case it names the root again, which makes a
    // cycle.
    b.add("<< /Type /Pages /Parent 2 0 R /Kids " + c.node_kids + " /Count 1 >>");
    b.add(testpdf::stream_body(fill(kGreen)));
    auto added = collector::import_pdf_pages(d.pdf, d.source("many.pdf", b.build().bytes));
    ASSERT_TRUE(added) << c.what << ": " << added.error().message;
    EXPECT_EQ(added->page_count, c.pages) << c.what;
    EXPECT_EQ(d.pdf.page_count(), c.pages) << c.what;
    d.save();
    EXPECT_TRUE(qpdf_check(d.dir / "out.pdf")) << c.what;
    EXPECT_EQ(page_sizes(d.dir / "out.pdf").size(), c.pages) << c.what;
    // In every case exactly one page ends up in the saved file, and it renders green.
    EXPECT_EQ(page_colour(d.dir / "out.pdf", 1), kGreen) << c.what;
  }
}

// A file larger than a PDF may be is refused by its size, before it is read into memory (a
// sparse file: read whole, it cost its size in memory and was refused only by the parser).
TEST(PdfImport, AFileOverTheSizeBoundIsRefusedUnread) {
  Doc d;
  ASSERT_TRUE(collector::import_pdf_pages(d.pdf, d.source("a.pdf", pdf_of_colours({kRed}))));
  const uint32_t highest = d.pdf.highest();
  fs::path big = d.source("big.pdf", "%PDF-1.4\n");
  // truncate extends the file without writing its bytes, making a sparse file one byte over
  // kMaxPdfBytes.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(collector::kMaxPdfBytes + 1)), 0);
  auto added = collector::import_pdf_pages(d.pdf, big);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message, "не удалось открыть PDF: " + big.string());
  EXPECT_EQ(added.error().cause, "файл больше 512 МиБ");
  // A refusal by size leaves the numbering and the pages of the earlier import as they were.
  EXPECT_EQ(d.pdf.highest(), highest);
  EXPECT_EQ(d.pdf.page_count(), 1u);
}

}  // namespace
