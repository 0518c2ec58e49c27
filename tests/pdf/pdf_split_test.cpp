// Splitting a PDF into one complete file per page, with unreadable page contents restored.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "core/pdf/pdf_document.hpp"
#include "core/pdf/pdf_split.hpp"
#include "tests/support/pdf_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using testpdf::Builder;

// Names page k's file with a two-digit page number, so k = 3 gives "SB-000007_2_p03.pdf". The
// tests compare the returned paths against this same function.
std::string page_name(int k) { return fmt::format("SB-000007_2_p{:02}.pdf", k); }

// Each test gets its own temporary dir_. Sources are written straight into it, and split output
// goes to dir_/out.
class PdfSplit : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    auto path = dir_ / name;
    testpdf::write_file(path, bytes);
    return path;
  }
  // The fixture never creates this folder, so tests can check whether a split created it.
  std::filesystem::path out() const { return dir_ / "out"; }
  // Reads the colour at the centre of the file's page and compares each RGB channel with
  // kPageColours[colour_index], allowing a difference of up to 40. Page k's file must therefore
  // show the colour the builder gave page k.
  static void expect_colour(const std::filesystem::path& file, int colour_index) {
    auto colour = testpdf::centre_colour(file);
    ASSERT_TRUE(colour) << file;
    const auto& want = testpdf::kPageColours[static_cast<size_t>(colour_index)];
    for (int c = 0; c < 3; ++c) EXPECT_NEAR((*colour)[c], want[c], 40) << file << " channel " << c;
  }
  testsupport::TempDir dir_;
};

// A three-page source with an outline. Each output file must sit at out()/page_name(k), report its
// size on disk, pass qpdf --check, reload with exactly one page and show that page's colour.
TEST_F(PdfSplit, EachPageFileHoldsItsOwnPageAndPassesQpdfCheck) {
  Builder b;
  testpdf::colour_pages(b, 3, /*outline=*/true);
  auto source = write("three.pdf", b.build().bytes);
  auto files = pdf::split_pdf_pages(source, out(), page_name);
  ASSERT_TRUE(files) << files.error();
  ASSERT_EQ(files->size(), 3u);
  for (int k = 1; k <= 3; ++k) {
    const auto& f = (*files)[static_cast<size_t>(k - 1)];
    EXPECT_EQ(f.path, out() / page_name(k));
    EXPECT_EQ(f.size, std::filesystem::file_size(f.path));
    // qpdf's output is discarded; only its exit status, which must be 0, matters.
    EXPECT_EQ(testpdf::run("qpdf --check '" + f.path.string() + "' >/dev/null 2>&1"), 0) << f.path;
    auto loaded = pdf::load_pdf_repairing(f.path);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->document.page_count(), 1);
    // Colour indices are zero-based, so page k shows colour k - 1.
    expect_colour(f.path, k - 1);
  }
  EXPECT_TRUE(std::filesystem::exists(source)) << "the split never deletes its source";
}

TEST_F(PdfSplit, PageFilesCarryOnlyTheirOwnContent) {
  // A noisy image per page: a page file that carried its neighbours (through the outline that
  // points at every page, or through one resource dictionary all pages share) would be several
  // times larger.
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared resources" : "own resources");
    Builder b;
    auto layout = testpdf::colour_pages(b, 4, /*outline=*/true);
    // A fixed seed gives the same image bytes on every run.
    uint32_t seed = 12345;
    std::vector<int> images;
    for (size_t i = 0; i < layout.page_objects.size(); ++i) {
      std::string pixels;
      for (int n = 0; n < 60 * 60 * 3; ++n) {
        // Each step takes the top byte of the new seed as one pixel byte, giving 60 * 60 * 3 =
        // 10800 bytes per image.
        seed = seed * 1664525u + 1013904223u;
        pixels += static_cast<char>(seed >> 24);
      }
      images.push_back(b.add(testpdf::stream_body(pixels,
                                                  " /Type /XObject /Subtype /Image /Width 60 /Height 60 "
                                                  "/ColorSpace /DeviceRGB /BitsPerComponent 8")));
    }
    std::string all;
    for (size_t i = 0; i < images.size(); ++i)
      all += "/Im" + std::to_string(i) + " " + std::to_string(images[i]) + " 0 R ";
    // One dictionary that names every image. In the shared case all four pages point at it, so
    // copying it whole would carry all four images into every page file.
    int shared_resources = b.add("<< /XObject << " + all + ">> >>");
    for (size_t i = 0; i < layout.page_objects.size(); ++i) {
      std::string im = "/Im" + std::to_string(i);
      // Draws the page's fill colour, then its own image scaled to a 20-by-20 corner, which leaves
      // the centre colour to the fill.
      b.objects[layout.content_objects[i]] =
          testpdf::stream_body(testpdf::fill_content(static_cast<int>(i)) + " q 20 0 0 20 0 0 cm " + im + " Do Q");
      std::string resources = shared ? std::to_string(shared_resources) + " 0 R"
                                     : "<< /XObject << " + im + " " + std::to_string(images[i]) + " 0 R >> >>";
      b.objects[layout.page_objects[i]] = "<< /Type /Page /Parent 2 0 R /Contents " +
                                          std::to_string(layout.content_objects[i]) + " 0 R /Resources " + resources +
                                          " >>";
    }
    auto source = write("big.pdf", b.build().bytes);
    auto files = pdf::split_pdf_pages(source, out(), page_name);
    ASSERT_TRUE(files) << files.error();
    ASSERT_EQ(files->size(), 4u);
    uint64_t total = 0;
    for (const auto& f : *files) {
      total += f.size;
      // The page index comes from f's position in the vector, found by pointer difference.
      expect_colour(f.path, static_cast<int>(&f - files->data()));
      EXPECT_EQ(testpdf::run("qpdf --check '" + f.path.string() + "' >/dev/null 2>&1"), 0) << f.path;
    }
    // Four page files that each carried all four images would total about four times the source.
    // Holding the sum under 1.2 times the source size rules that out.
    EXPECT_LT(total, std::filesystem::file_size(source) * 12 / 10);
  }
}

// The expectations show how keep_single_page counts: keep 2 shows colour 1 and keep 1 shows colour
// 0, so pages are one-based. Keep 0 also shows the first page, and keep 9 of three shows the last.
TEST_F(PdfSplit, KeepingOnePageOfALoadedDocument) {
  Builder b;
  testpdf::colour_pages(b, 3, /*outline=*/true);
  auto source = write("three.pdf", b.build().bytes);
  struct Case {
    int keep;
    int colour;
  };
  for (Case c : {Case{2, 1}, Case{1, 0}, Case{0, 0}, Case{9, 2}}) {
    // The source is reloaded in each case because keep_single_page changes the loaded document.
    auto loaded = pdf::load_pdf_repairing(source);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->document.keep_single_page(c.keep));
    auto target = dir_ / ("kept" + std::to_string(c.keep) + ".pdf");
    ASSERT_TRUE(pdf::strip_xref_chain_keys(loaded->document, target));
    auto again = pdf::load_pdf_repairing(target);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->document.page_count(), 1) << c.keep;
    expect_colour(target, c.colour);
  }
}

// A page tree with no kids succeeds with an empty list, and out() must not appear.
TEST_F(PdfSplit, APdfWithoutPagesGivesNothingAndCreatesNoFolder) {
  Builder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [] /Count 0 >>");
  auto files = pdf::split_pdf_pages(write("empty.pdf", b.build().bytes), out(), page_name);
  ASSERT_TRUE(files) << files.error();
  EXPECT_TRUE(files->empty());
  EXPECT_FALSE(std::filesystem::exists(out()));
}

// Asking for 2 pages of a 3-page file fails with both counts in the message, before anything is
// written.
TEST_F(PdfSplit, AnotherPageCountThanExpectedWritesNothing) {
  Builder b;
  testpdf::colour_pages(b, 3);
  auto files = pdf::split_pdf_pages(write("three.pdf", b.build().bytes), out(), page_name, 2);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error(), "PDF split page count mismatch: expected 2, got 3");
  EXPECT_FALSE(std::filesystem::exists(out()));
}

TEST_F(PdfSplit, ARepairedSourceIsSplitFromItsRepairedBytes) {
  Builder b;
  testpdf::colour_pages(b, 2);
  std::string bytes = b.build().bytes;
  // Cuts the file at its last "startxref", dropping the trailer pointer, so loading must repair
  // it. The split then works from the repaired bytes.
  bytes = bytes.substr(0, bytes.rfind("startxref"));
  auto files = pdf::split_pdf_pages(write("no-start.pdf", bytes), out(), page_name);
  ASSERT_TRUE(files) << files.error();
  ASSERT_EQ(files->size(), 2u);
  expect_colour((*files)[1].path, 1);
}

// Page 2's content object written raw, so each case can break it its own way.
std::string with_raw_content(const std::string& raw_object, std::string* content_number = nullptr) {
  Builder b;
  auto layout = testpdf::colour_pages(b, 2);
  // The content object of the second page.
  int n = layout.content_objects[1];
  // The raw text replaces the whole object, so the "N 0 obj" header is added here and the caller's
  // text must bring its own endobj.
  b.raw[n] = std::to_string(n) + " 0 obj\n" + raw_object;
  // The object number is passed out so callers can build the exact expected error.
  if (content_number) *content_number = std::to_string(n);
  return b.build().bytes;
}

TEST_F(PdfSplit, AnUnreadableContentStreamIsRestoredFromTheFileBytes) {
  // "endstreamendobj" is one word to the library, so it cannot read the stream.
  std::string data = testpdf::fill_content(1);
  // The Length matches the data exactly, and two spaces precede the merged keyword. The split
  // restores this stream from the file bytes, so both pages keep their colours.
  std::string raw = "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\n  endstreamendobj\n";
  auto files = pdf::split_pdf_pages(write("broken.pdf", with_raw_content(raw)), out(), page_name);
  ASSERT_TRUE(files) << files.error();
  ASSERT_EQ(files->size(), 2u);
  expect_colour((*files)[0].path, 0);
  expect_colour((*files)[1].path, 1);
  EXPECT_EQ(testpdf::run("qpdf --check '" + (*files)[1].path.string() + "' >/dev/null 2>&1"), 0);
}

// None of these four can be restored. Each split must fail with the exact message naming the
// content object's number, and out() must not be created. "no blank before endstream" differs from
// the restorable case only by the two missing spaces.
TEST_F(PdfSplit, ContentThatCannotBeRestoredFailsWithItsObjectNumber) {
  std::string data = testpdf::fill_content(1);
  struct Case {
    std::string name;
    std::string raw;
  };
  const Case cases[] = {
      {"Length by reference", "<< /Length 99 0 R >>\nstream\n" + data + "\n  endstreamendobj\n"},
      {"Length too long", "<< /Length 500 >>\nstream\n" + data + "\nendstream\nendobj\n"},
      {"no blank before endstream",
       "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstreamendobj\n"},
      {"a plain dictionary", "<< /Length 3 >>\nendobj\n"},
  };
  for (const auto& c : cases) {
    std::string number;
    std::string bytes = with_raw_content(c.raw, &number);
    auto files = pdf::split_pdf_pages(write("broken.pdf", bytes), out(), page_name);
    ASSERT_FALSE(files) << c.name;
    EXPECT_EQ(files.error(), "Не удалось прочитать содержимое страницы PDF (объект " + number + ").") << c.name;
    EXPECT_FALSE(std::filesystem::exists(out())) << c.name;
  }
}

TEST_F(PdfSplit, AMissingContentObjectFailsWithItsObjectNumber) {
  Builder b;
  testpdf::colour_pages(b, 2);
  // The page tree now lists objects 4 and 6 and gives the MediaBox.
  b.objects[2] = "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 /MediaBox [0 0 200 200] >>";
  // Page 6 points its contents at object 40, which the builder never wrote.
  b.objects[6] = "<< /Type /Page /Parent 2 0 R /Contents 40 0 R >>";
  auto files = pdf::split_pdf_pages(write("missing.pdf", b.build().bytes), out(), page_name);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error(), "Не удалось прочитать содержимое страницы PDF (объект 40).");
}

// The second write through the file system layer fails. The split stops there with a save error,
// leaves the first page file in place and never writes the third.
TEST_F(PdfSplit, AFailedWriteStopsTheSplitAndKeepsEarlierPages) {
  Builder b;
  testpdf::colour_pages(b, 3);
  auto source = write("three.pdf", b.build().bytes);
  common::fs::FaultyFileSystem faulty;
  faulty.fail_nth(common::fs::Op::Write, 2);
  // Routes file operations through the faulty layer for the rest of this test.
  common::fs::ScopedFileSystem scope(faulty);
  auto files = pdf::split_pdf_pages(source, out(), page_name);
  ASSERT_FALSE(files);
  EXPECT_TRUE(files.error().starts_with("PDF save error: ")) << files.error();
  EXPECT_TRUE(std::filesystem::exists(out() / page_name(1)));
  EXPECT_FALSE(std::filesystem::exists(out() / page_name(3)));
}

// Bytes that are not a PDF fail with a load error that names the source file.
TEST_F(PdfSplit, TheSourceMustLoad) {
  auto files = pdf::split_pdf_pages(write("x.pdf", "not a pdf"), out(), page_name);
  ASSERT_FALSE(files);
  EXPECT_TRUE(files.error().starts_with("PDF load error (x.pdf): ")) << files.error();
}

}  // namespace
