// Counting pages by reading only what the count needs answers exactly what loading the whole
// document answers: the same count for good and repairable files, the same error otherwise. The
// count of a direct load answers alike for the files that need no repair.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/pdf/page_count.hpp"
#include "core/pdf/pdf_document.hpp"
#include "tests/support/pdf_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using testpdf::Builder;

common::Result<int> count_by_loading(const std::filesystem::path& path) {
  auto loaded = pdf::load_pdf_repairing(path);
  if (!loaded) return common::fail(loaded.error());
  return loaded->document.page_count();
}

std::string pages_pdf(int pages, bool xref_stream = false, size_t padding = 0) {
  Builder b;
  auto layout = testpdf::colour_pages(b, pages);
  if (padding > 0) {
    // A first page drawing long enough that the objects after it lie many read blocks further on.
    std::string drawing;
    while (drawing.size() < padding) drawing += "0 0 m 10 10 l S\n";
    b.objects[layout.content_objects.front()] = testpdf::stream_body(drawing);
  }
  return xref_stream ? b.build_with_xref_stream().bytes : b.build().bytes;
}

TEST(PdfPageCount, SameAnswerAsLoadingTheWholeDocument) {
  testsupport::TempDir dir;
  const std::string three = pages_pdf(3);
  const size_t start = three.rfind("startxref");

  Builder nested;
  nested.add("<< /Type /Catalog /Pages 2 0 R >>");
  nested.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 /MediaBox [0 0 200 200] >>");
  nested.add("<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>");
  nested.add("<< /Type /Page /Parent 2 0 R >>");
  nested.add("<< /Type /Page /Parent 3 0 R >>");
  nested.add("<< /Type /Page /Parent 3 0 R >>");
  Builder dangling;
  dangling.add("<< /Type /Catalog /Pages 2 0 R >>");
  dangling.add("<< /Type /Pages /Kids [3 0 R 99 0 R] /Count 2 >>");
  dangling.add("<< /Type /Page /Parent 2 0 R >>");
  Builder empty;
  empty.add("<< /Type /Catalog /Pages 2 0 R >>");
  empty.add("<< /Type /Pages /Kids [] /Count 0 >>");

  struct Case {
    const char* name;
    std::string bytes;
    std::optional<int> pages;  // absent: both fail alike
  } cases[] = {
      {"three pages", three, 3},
      {"cross-reference stream", pages_pdf(3, true), 3},
      {"a thousand pages", pages_pdf(1000), 1000},
      {"a thousand pages, stream", pages_pdf(1000, true), 1000},
      {"two megabytes of drawing first", pages_pdf(3, false, 2 * 1024 * 1024), 3},
      {"nested page tree", nested.build().bytes, 3},
      {"a kid that is missing", dangling.build().bytes, std::nullopt},
      {"no pages", empty.build().bytes, 0},
      {"startxref past the end", three.substr(0, start) + "startxref\n99999\n%%EOF\n", 3},
      {"junk after the end", three + std::string(3000, 'j'), 3},
      {"no startxref", three.substr(0, start), 3},
      {"text", "just some text, no PDF at all\n", std::nullopt},
      {"empty file", "", std::nullopt},
      {"header only", "%PDF-1.4\nnot really a pdf", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "doc.pdf";
    testpdf::write_file(path, c.bytes);
    const auto expected = count_by_loading(path);
    const auto counted = pdf::count_pdf_pages(path);
    if (c.pages) {
      ASSERT_TRUE(expected) << expected.error();
      EXPECT_EQ(*expected, *c.pages);
    }
    ASSERT_EQ(static_cast<bool>(counted), static_cast<bool>(expected))
        << (counted ? expected.error() : counted.error());
    if (counted) EXPECT_EQ(*counted, *expected);
    else EXPECT_EQ(counted.error(), expected.error());

    // The count of a direct load answers for exactly the files that load without repair, and
    // then answers alike; the others are left to the repairing load.
    const auto loaded = pdf::load_pdf_repairing(path);
    const auto direct = pdf::count_pages_of_direct_load(path);
    EXPECT_EQ(direct.has_value(), loaded && !loaded->byte_image);
    if (direct) {
      ASSERT_EQ(static_cast<bool>(*direct), static_cast<bool>(expected));
      if (*direct) EXPECT_EQ(**direct, *expected);
      else EXPECT_EQ(direct->error(), expected.error());
    }
  }

  const auto missing = pdf::count_pdf_pages(dir / "missing.pdf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), count_by_loading(dir / "missing.pdf").error());
  EXPECT_FALSE(pdf::count_pages_of_direct_load(dir / "missing.pdf"));
}

// A scan whose pages lie in pairs between long drawings, the tree naming every first page of a
// pair before any second: the count comes back to places of the file it read long before, many
// reads later, and must find there what the file holds.
TEST(PdfPageCount, PagesNamedFarFromWhereTheyLieCountAsLoadingCountsThem) {
  testsupport::TempDir dir;
  constexpr int kPairs = 30;
  std::string drawing;
  while (drawing.size() < 40 * 1024) drawing += "0 0 m 10 10 l S\n";
  Builder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("");  // the page tree, below
  std::vector<int> first, second;
  for (int i = 0; i < kPairs; ++i) {
    const int contents = b.next() + 2;
    first.push_back(b.add("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(contents) + " 0 R >>"));
    second.push_back(b.add("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(contents) + " 0 R >>"));
    b.add(testpdf::stream_body(drawing));
  }
  std::string kids;
  for (const auto* half : {&first, &second})
    for (int p : *half) kids += std::to_string(p) + " 0 R ";
  b.objects[2] =
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(2 * kPairs) + " /MediaBox [0 0 200 200] >>";
  for (const bool xref_stream : {false, true}) {
    SCOPED_TRACE(xref_stream ? "cross-reference stream" : "cross-reference table");
    const auto path = dir / "scan.pdf";
    testpdf::write_file(path, xref_stream ? b.build_with_xref_stream().bytes : b.build().bytes);
    ASSERT_GT(std::filesystem::file_size(path), 1u << 20);
    const auto expected = count_by_loading(path);
    ASSERT_TRUE(expected) << expected.error();
    EXPECT_EQ(*expected, 2 * kPairs);
    const auto counted = pdf::count_pdf_pages(path);
    ASSERT_TRUE(counted) << counted.error();
    EXPECT_EQ(*counted, 2 * kPairs);
    const auto direct = pdf::count_pages_of_direct_load(path);
    ASSERT_TRUE(direct && *direct);
    EXPECT_EQ(**direct, 2 * kPairs);
  }
}

}  // namespace
