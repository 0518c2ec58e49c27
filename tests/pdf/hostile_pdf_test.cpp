// Received PDFs built to hurt: a compression bomb in a page's content, page trees that name one
// page a great many times, loop back on themselves or nest without end. Each is answered at the
// cost of the file's own size, never of what it claims.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

// As the PDF library module builds against it.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include "core/pdf/page_count.hpp"
#include "core/pdf/pdf_page_cut.hpp"
#include "core/pdf/pdf_split.hpp"
#include "tests/support/pdf_builder.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using testpdf::Builder;

// `decoded` bytes of blank drawing, Flate-compressed, streamed so the test never holds them.
std::string flate_bomb(size_t decoded) {
  std::string out;
  Pl_String sink("bomb", nullptr, out);
  Pl_Flate::setCompressionLevel(1);
  Pl_Flate flate("bomb", &sink, Pl_Flate::a_deflate);
  const std::string block(1 << 20, ' ');
  for (size_t done = 0; done < decoded; done += block.size())
    flate.write(reinterpret_cast<const unsigned char*>(block.data()), block.size());
  flate.finish();
  Pl_Flate::setCompressionLevel(-1);
  return out;
}

std::string deflated(const std::string& bytes) {
  std::string out;
  Pl_String sink("deflated", nullptr, out);
  Pl_Flate flate("deflated", &sink, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  flate.finish();
  return out;
}

// Runs `work` in a child process and answers its peak memory in MiB, or -1 when it failed.
long child_peak_mib(const std::function<bool()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(work() ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss / 1024;
}

// Two pages sharing one resource dictionary (so a cut page has its resources sorted out), the
// first drawing a bomb of 512 MiB, the second one of 128 MiB compressed twice over.
std::string bomb_pdf() {
  Builder b;
  auto layout = testpdf::colour_pages(b, 2);
  const int shared = b.add("<< /ProcSet [/PDF] >>");
  for (int page : layout.page_objects) {
    auto& body = b.objects[page];
    body.replace(body.find("/Resources << >>"), 16, "/Resources " + std::to_string(shared) + " 0 R");
  }
  b.objects[layout.content_objects[0]] = testpdf::stream_body(flate_bomb(512u << 20), " /Filter /FlateDecode");
  b.objects[layout.content_objects[1]] =
      testpdf::stream_body(deflated(flate_bomb(128u << 20)), " /Filter [/FlateDecode /FlateDecode]");
  return b.build().bytes;
}

TEST(HostilePdf, ACompressionBombIsCopiedNotDecoded) {
  testsupport::TempDir dir;
  const fs::path source = dir / "bomb.pdf";
  testsupport::write_file(source, bomb_pdf());
  ASSERT_LT(fs::file_size(source), 4u << 20);

  const long peak = child_peak_mib([&] {
    auto one = pdf::cut_out_pdf_page(source, 1, dir / "one.pdf", dir / "rest.pdf");
    if (!one || *one != pdf::PdfRest::Written) return false;
    auto two = pdf::cut_out_pdf_page(source, 2, dir / "two.pdf", dir / "rest2.pdf");
    if (!two || *two != pdf::PdfRest::Written) return false;
    auto split = pdf::split_pdf_pages(
        source, dir / "split", [](int n) { return std::to_string(n) + ".pdf"; }, 2);
    return split && split->size() == 2;
  });
  ASSERT_GE(peak, 0) << "a cut or the split failed";
  EXPECT_LT(peak, 256) << "MiB at the peak";
  // The bomb travels with its page, compressed as it came.
  EXPECT_LT(fs::file_size(dir / "one.pdf"), 4u << 20);
  EXPECT_EQ(*pdf::count_pdf_pages(dir / "one.pdf"), 1);
  EXPECT_EQ(*pdf::count_pdf_pages(dir / "rest.pdf"), 1);
  EXPECT_EQ(*pdf::count_pdf_pages(dir / "split" / "1.pdf"), 1);
  // Both filters still there: the doubly compressed content was not decoded to be written again.
  EXPECT_NE(testsupport::read_file(dir / "two.pdf").find("/FlateDecode /FlateDecode"), std::string::npos);
}

// Catalogue 1, page tree 2, then `extra` objects; one real page (3) with its content (4).
Builder one_page_and(const std::string& kids) {
  Builder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [" + kids + "] /Count 1 /MediaBox [0 0 200 200] >>");
  b.add("<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << >> >>");
  b.add(testpdf::stream_body(testpdf::fill_content(0)));
  return b;
}

std::string repeated(const std::string& item, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += item;
  return out;
}

TEST(HostilePdf, PageTreesCountEachPageOnceAndAreRefusedWhenTheyCannotBeWalked) {
  struct Case {
    const char* what;
    Builder pdf;
    int pages;  // 0: refused
  };
  // A page named 200,000 times.
  Builder named_again = one_page_and(repeated("3 0 R ", 200000));
  // A node whose kids loop back to the root.
  Builder loop = one_page_and("3 0 R 5 0 R");
  loop.add("<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>");
  // Forty levels, each naming the next twice: 2^40 pages claimed by a few hundred bytes.
  Builder doubling = one_page_and("5 0 R 5 0 R");
  for (int level = 0; level < 40; ++level) {
    const int next = 6 + level;
    doubling.add("<< /Type /Pages /Kids [" + std::to_string(next) + " 0 R " + std::to_string(next) + " 0 R] >>");
  }
  doubling.add("<< /Type /Pages /Kids [3 0 R 3 0 R] >>");
  // A chain of 100,000 nodes, one inside the other.
  Builder deep = one_page_and("5 0 R");
  for (int level = 0; level < 100000; ++level) deep.add("<< /Kids [" + std::to_string(6 + level) + " 0 R] >>");
  deep.add("<< /Type /Pages /Kids [3 0 R] >>");
  // 100,000 distinct pages written directly into the kids, four bytes each.
  Builder crammed = one_page_and(repeated("<<>> ", 100000));
  Case cases[] = {
      // clang-format off
      {"named again", std::move(named_again), 1},
      {"loop", std::move(loop), 1},
      {"doubling", std::move(doubling), 1},
      {"deep", std::move(deep), 0},
      {"crammed", std::move(crammed), 0},
      // clang-format on
  };
  testsupport::TempDir dir;
  for (auto& c : cases) {
    const fs::path source = dir / (std::string(c.what) + ".pdf");
    testsupport::write_file(source, c.pdf.build().bytes);
    auto count = pdf::count_pdf_pages(source);
    auto cut = pdf::cut_out_pdf_page(source, 1, dir / (std::string(c.what) + "-page.pdf"), std::nullopt);
    if (c.pages == 0) {
      EXPECT_FALSE(count) << c.what << ": " << *count;
      ASSERT_FALSE(cut) << c.what;
      EXPECT_NE(cut.error().find("PDF load error (" + std::string(c.what) + ".pdf): page tree "), std::string::npos)
          << cut.error();
      EXPECT_EQ(pdf::page_count_or_one(source), 1) << c.what;
      continue;
    }
    ASSERT_TRUE(count) << c.what << ": " << count.error();
    EXPECT_EQ(*count, c.pages) << c.what;
    ASSERT_TRUE(cut) << c.what << ": " << cut.error();
    EXPECT_EQ(*pdf::count_pdf_pages(dir / (std::string(c.what) + "-page.pdf")), 1) << c.what;
  }
}

}  // namespace
