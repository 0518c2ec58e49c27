/*
 * Removes one page from a three-page document and checks two things: page numbers outside 1 to 3
 * are refused with an error naming the number, and the saved file passes qpdf --check. The saved
 * file, once uncompressed, must no longer hold the removed page's drawing and must keep the other
 * two drawings in their order.
 */
#include <gtest/gtest.h>

#include "core/pdf/pdf_document.hpp"
#include "core/pdf/pdf_pages.hpp"
#include "tests/support/pdf_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

TEST(PdfPagesTest, RemovingAPageDropsItsContentAndKeepsTheOthersInOrder) {
  testsupport::TempDir dir;
  testpdf::Builder b;
  testpdf::colour_pages(b, 3, /*outline=*/true);
  testpdf::write_file(dir / "three.pdf", b.build().bytes);

  auto loaded = pdf::load_pdf_repairing(dir / "three.pdf");
  ASSERT_TRUE(loaded) << loaded.error();
  // 0 and -1 lie below the first page and 4 lies past the third, so page numbers here count from
  // one.
  for (int page : {0, 4, -1}) {
    auto refused = pdf::remove_page(loaded->document, page);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "PDF page out of range: " + std::to_string(page));
  }
  ASSERT_TRUE(pdf::remove_page(loaded->document, 2));
  EXPECT_EQ(loaded->document.page_count(), 2);
  ASSERT_TRUE(pdf::strip_xref_chain_keys(loaded->document, dir / "two.pdf"));

  EXPECT_EQ(testpdf::run("qpdf --check '" + (dir / "two.pdf").string() + "' >/dev/null 2>&1"), 0);
  // Streams are written compressed: read them back uncompressed.
  ASSERT_EQ(testpdf::run("qpdf --qdf --object-streams=disable '" + (dir / "two.pdf").string() + "' '" +
                         (dir / "plain.pdf").string() + "'"),
            0);
  const std::string written = testpdf::read_file(dir / "plain.pdf");
  // fill_content(1) is the drawing that must be gone once page 2 is removed; the drawings of pages
  // 1 and 3 must remain, with page 1's first.
  EXPECT_EQ(written.find(testpdf::fill_content(1)), std::string::npos);
  ASSERT_NE(written.find(testpdf::fill_content(2)), std::string::npos);
  EXPECT_LT(written.find(testpdf::fill_content(0)), written.find(testpdf::fill_content(2)));
}

}  // namespace
