// Loading PDFs with broken cross-reference starts and Prev chains, and saving them back.
#include <gtest/gtest.h>

#include "common/fs.hpp"
#include "core/pdf/pdf_document.hpp"
#include "tests/support/pdf_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using testpdf::Builder;
using testpdf::Pdf;

// Fixture whose dir_ is a fresh temporary folder for each test, so names such as "good.pdf" can be
// reused from test to test; within one test, write() overwrites a file of the same name.
class PdfLoading : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    auto path = dir_ / name;
    testpdf::write_file(path, bytes);
    return path;
  }
  // Returns the built Pdf, not only its bytes, because the tests below need its offsets map and
  // xref_offset to work out the repaired bytes they expect.
  static Pdf three_pages(bool xref_stream = false) {
    Builder b;
    testpdf::colour_pages(b, 3);
    return xref_stream ? b.build_with_xref_stream() : b.build();
  }
  // An incremental update that rewrites page 1's content and lists every object again in its own
  // section, whose trailer's Prev holds `prev`.
  static std::string update_with_prev(const Pdf& base, const std::string& prev, bool xref_stream, bool complete = true,
                                      const std::string& extra = "") {
    // The update is appended after the untouched base, so each offset in the base stays valid and
    // offsets[3] is moved to the new copy of object 3.
    std::string bytes = base.bytes;
    // With complete false, the new section lists object 3 alone (and, in the stream form, the
    // cross-reference stream itself) instead of every object again.
    std::map<int, size_t> offsets = complete ? base.offsets : std::map<int, size_t>{};
    offsets[3] = bytes.size();
    bytes += "3 0 obj\n" + testpdf::stream_body(testpdf::fill_content(4)) + "\nendobj\n";
    // One past the highest object number: for a base whose highest object is 8, the table gets
    // /Size 9, or the cross-reference stream becomes object 9 with Size 10.
    int size = base.offsets.rbegin()->first + 1;
    // x is where the new section starts, and the startxref written at the end points there, so
    // this section is the newest one a reader meets; the prev text is written as given.
    size_t x = bytes.size();
    if (xref_stream) {
      offsets[size] = x;
      bytes += Builder::xref_stream_object(size, offsets, size + 1, " /Prev " + prev + extra, "1 0 R");
    } else {
      bytes += Builder::table(offsets, size) + "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /Prev " +
               prev + extra + " >>\n";
    }
    return bytes + "startxref\n" + std::to_string(x) + "\n%%EOF\n";
  }
  testsupport::TempDir dir_;
};

// Both the table and the stream form are checked, and a null byte_image shows that no repaired
// copy of the bytes was needed.
TEST_F(PdfLoading, AGoodFileLoadsDirectlyWithoutByteImage) {
  for (bool stream : {false, true}) {
    auto loaded = pdf::load_pdf_repairing(write("good.pdf", three_pages(stream).bytes));
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->byte_image, nullptr);
    EXPECT_EQ(loaded->document.page_count(), 3);
  }
}

// 99999 lies past the end of the file; the expected image keeps every byte before startxref and
// changes only the number, to the offset of the file's own cross-reference table.
TEST_F(PdfLoading, AStartxrefPastTheEndIsRebuiltFromTheLastXrefKeyword) {
  Pdf good = three_pages();
  std::string bytes = good.bytes;
  size_t s = bytes.rfind("startxref");
  bytes = bytes.substr(0, s) + "startxref\n99999\n%%EOF\n";
  auto loaded = pdf::load_pdf_repairing(write("bad-start.pdf", bytes));
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_NE(loaded->byte_image, nullptr);
  EXPECT_EQ(*loaded->byte_image, bytes.substr(0, s) + "startxref\n" + std::to_string(good.xref_offset) + "\n%%EOF\n");
  EXPECT_EQ(loaded->document.page_count(), 3);
}

// Only the tail is compared here, since the rebuilt offset must be where the cross-reference
// stream object begins.
TEST_F(PdfLoading, AStartxrefPastTheEndIsRebuiltFromTheLastXrefStreamObject) {
  Pdf good = three_pages(true);
  std::string bytes = good.bytes;
  size_t s = bytes.rfind("startxref");
  bytes = bytes.substr(0, s) + "startxref\n123456\n%%EOF\n";
  auto loaded = pdf::load_pdf_repairing(write("bad-stream-start.pdf", bytes));
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_NE(loaded->byte_image, nullptr);
  EXPECT_TRUE(loaded->byte_image->ends_with("startxref\n" + std::to_string(good.xref_offset) + "\n%%EOF\n"));
  EXPECT_EQ(loaded->document.page_count(), 3);
}

// The expected image is exactly the good file: the offset is kept because it points inside the
// file, and the 3000 bytes after %%EOF are dropped.
TEST_F(PdfLoading, AUsableStartxrefFarFromTheEndIsKeptAndTheTailRebuilt) {
  // Junk after %%EOF hides the startxref from a reader that looks only near the end.
  Pdf good = three_pages();
  std::string bytes = good.bytes + std::string(3000, 'j');
  auto loaded = pdf::load_pdf_repairing(write("junk.pdf", bytes));
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_NE(loaded->byte_image, nullptr);
  EXPECT_EQ(*loaded->byte_image, good.bytes);
}

// Everything from startxref on is removed, so the repair must append a whole tail of its own.
TEST_F(PdfLoading, AMissingStartxrefGetsATailAppended) {
  Pdf good = three_pages();
  std::string bytes = good.bytes.substr(0, good.bytes.rfind("startxref"));
  auto loaded = pdf::load_pdf_repairing(write("no-start.pdf", bytes));
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_NE(loaded->byte_image, nullptr);
  EXPECT_EQ(*loaded->byte_image, bytes + "startxref\n" + std::to_string(good.xref_offset) + "\n%%EOF\n");
}

TEST_F(PdfLoading, ADanglingPrevInTheNewestSectionIsBlankedOut) {
  for (bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "xref stream" : "xref table");
    std::string bytes = update_with_prev(three_pages(stream), "999999999", stream);
    auto loaded = pdf::load_pdf_repairing(write("prev.pdf", bytes));
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_NE(loaded->byte_image, nullptr);
    size_t at = bytes.find("/Prev 999999999");
    std::string expected = bytes;
    // "/Prev 999999999" is 15 characters long; they become spaces rather than being removed, so
    // the file keeps its length and every offset still holds.
    expected.replace(at, 15, std::string(15, ' '));
    EXPECT_EQ(*loaded->byte_image, expected);
    EXPECT_EQ(loaded->document.page_count(), 3);

    // Saved back, the file loads directly and carries no chain keys.
    auto saved = dir_ / "saved.pdf";
    // strip_xref_chain_keys writes the loaded document to saved; the checks after it show that the
    // file needs no repair when loaded again and that qpdf --check exits with 0.
    ASSERT_TRUE(pdf::strip_xref_chain_keys(loaded->document, saved));
    std::string out = testpdf::read_file(saved);
    EXPECT_EQ(out.find("/Prev"), std::string::npos);
    EXPECT_EQ(out.find("/XRefStm"), std::string::npos);
    auto again = pdf::load_pdf_repairing(saved);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->byte_image, nullptr);
    EXPECT_EQ(again->document.page_count(), 3);
    EXPECT_EQ(testpdf::run("qpdf --check '" + saved.string() + "' >/dev/null 2>&1"), 0);
  }
}

TEST_F(PdfLoading, RepairsThatWouldGiveAnIncompleteDocumentAreRefused) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  Builder empty;
  empty.add("<< /Type /Catalog /Pages 2 0 R >>");
  empty.add("<< /Type /Pages /Kids [] /Count 0 >>");
  // Each case must fail to load rather than give a document; the error must begin with the file's
  // name. The cases are: a Prev that points inside the file, a newest section listing only object
  // 3, a trailer that also keeps /XRefStm, and a file with no pages.
  const Case cases[] = {
      {"Prev inside the file", update_with_prev(three_pages(), "20", false)},
      {"newest section lists only the update", update_with_prev(three_pages(), "999999999", false, false)},
      {"trailer keeps XRefStm", update_with_prev(three_pages(), "999999999", false, true, " /XRefStm 9")},
      {"no pages", update_with_prev(empty.build(), "999999999", false)},
  };
  for (const auto& c : cases) {
    auto loaded = pdf::load_pdf_repairing(write("refused.pdf", c.bytes));
    EXPECT_FALSE(loaded) << c.name;
    // error() is read only when the load failed, so a wrong success is reported by the EXPECT
    // above and is not dereferenced.
    if (!loaded) {
      EXPECT_TRUE(loaded.error().starts_with("PDF load error (refused.pdf): ")) << c.name << ": " << loaded.error();
    }
  }
}

// Both a missing file and a text file give the same prefix, which names the file without its
// folder.
TEST_F(PdfLoading, FilesThatAreNoPdfFailWithTheirName) {
  auto missing = pdf::load_pdf_repairing(dir_ / "missing.pdf");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("PDF load error (missing.pdf): ")) << missing.error();

  auto text = pdf::load_pdf_repairing(write("x.pdf", "just some text, no PDF at all\n"));
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().starts_with("PDF load error (x.pdf): ")) << text.error();
}

// Without startxref the file needs a repair, which reads it again; fail_nth arms a read failure
// and scope routes file access through faulty until the test ends, so the error must be the
// system's own (os error 5) and not a PDF load error.
TEST_F(PdfLoading, AFileThatMustBeReadAgainReportsTheReadError) {
  Pdf good = three_pages();
  auto path = write("no-start.pdf", good.bytes.substr(0, good.bytes.rfind("startxref")));
  common::fs::FaultyFileSystem faulty;
  faulty.fail_nth(common::fs::Op::Read, 1);
  common::fs::ScopedFileSystem scope(faulty);
  auto loaded = pdf::load_pdf_repairing(path);
  ASSERT_FALSE(loaded);
  EXPECT_FALSE(loaded.error().starts_with("PDF load error")) << loaded.error();
  EXPECT_NE(loaded.error().find("(os error 5)"), std::string::npos) << loaded.error();
}

// The document is loaded before the faulty file system is set up, so only the second save meets
// the write failure; the first save must replace "old contents" with a whole PDF.
TEST_F(PdfLoading, SavingReplacesAFileAndReportsWriteFailures) {
  auto loaded = pdf::load_pdf_repairing(write("good.pdf", three_pages().bytes));
  ASSERT_TRUE(loaded);
  auto target = write("target.pdf", "old contents");
  ASSERT_TRUE(pdf::strip_xref_chain_keys(loaded->document, target));
  EXPECT_TRUE(testpdf::read_file(target).starts_with("%PDF-1.5"));

  common::fs::FaultyFileSystem faulty;
  faulty.fail_nth(common::fs::Op::Write, 1);
  common::fs::ScopedFileSystem scope(faulty);
  auto saved = pdf::strip_xref_chain_keys(loaded->document, dir_ / "other.pdf");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("PDF save error: ")) << saved.error();
}

}  // namespace
