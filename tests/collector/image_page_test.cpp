/*
 * Checks how image files become pages of a CollectedPdf. Alpha is mixed onto white, the image is
 * scaled and centred on an A4 page, and add_image_page picks a decoder by the file's content and
 * writes one JPEG page. Each Doc gives a test its own temporary folder, a collection spooled
 * inside it and an out.pdf path. Saved pages are then read back through qpdf and poppler's tools.
 * The failure test also checks that a refused file takes no object number and adds no page.
 */
#include "core/collector/image_page.hpp"

#include <gtest/gtest.h>

#include "core/collector/image_decode.hpp"
#include "core/collector/jpeg_encode.hpp"
#include "tests/collector/collector_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace collectortest;
using collector::CollectedPdf;
using testsupport::TempDir;

TEST(ImagePage, TransparencyIsFlattenedOntoWhite) {
  struct Case {
    uint8_t c, a, out;
  };
  // The expected values match mixing toward white with rounding. For colour 0 at alpha 128, the
  // white share is 255 × 127 / 255 = 127. Alpha 0 gives white whatever the colour, alpha 255 keeps
  // the colour, and white stays white at any alpha.
  const Case cases[] = {
      {0, 128, 127}, {0, 127, 128}, {0, 1, 254}, {0, 254, 1}, {0, 0, 255}, {200, 0, 255}, {37, 255, 37}, {255, 77, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(collector::flatten_channel(c.c, c.a), c.out) << int(c.c) << "/" << int(c.a);
  }
  std::vector<uint8_t> px{10, 20, 30, 255, 0, 0, 0, 128};
  // Two RGBA pixels shrink to six RGB bytes. The opaque pixel keeps its colour and the
  // half-transparent black turns to grey 127.
  collector::flatten_rgba_in_place(px, 2);
  EXPECT_EQ(px, (std::vector<uint8_t>{10, 20, 30, 127, 127, 127}));
}

TEST(ImagePage, PlacementFitsTheBoxAndCentres) {
  struct Case {
    uint32_t w, h;
    std::string text;
  };
  // The width is 595.2756 − 2 × 24 = 547.2756, with x = 24, in every case. For 4000 × 3000 the
  // height is 547.2756 × 0.75 = 410.4567 and y = (841.8898 − 410.4567) / 2 ≈ 215.7165. The
  // portrait image, at 729.7 points tall, still fits under the height limit, so the width governs
  // there too.
  const Case cases[] = {
      {4000, 3000, "q\n547.2756 0 0 410.4567 24 215.71654 cm\n/Im2 Do\nQ\n"},
      {3000, 4000, "q\n547.2756 0 0 729.70074 24 56.094513 cm\n/Im2 Do\nQ\n"},
      {100, 100, "q\n547.2756 0 0 547.2756 24 147.3071 cm\n/Im2 Do\nQ\n"},
  };
  for (const auto& c : cases) {
    // The second argument becomes the image's resource name, /Im2.
    EXPECT_EQ(collector::image_drawing_text(collector::place_on_a4(c.w, c.h), 2), c.text);
  }
}

struct Doc {
  // dir is declared first so it is built before pdf's initialiser uses it; swapping the two fields
  // would pass an unbuilt folder to create.
  TempDir dir;
  CollectedPdf pdf = std::move(*CollectedPdf::create(dir / "spool"));
  fs::path out() const { return dir / "out.pdf"; }
  void save() { ASSERT_TRUE(pdf.save(out())); }
};

TEST(ImagePage, EveryFormatBecomesOneJpegPageDecodedByItsSignature) {
  Doc d;
  // Each file's content decides the decoder; the names lie on purpose for two of them.
  const std::vector<std::pair<std::string, std::string>> images = {
      {"a.png", "-size 40x30 xc:red"},   {"b.jpg", "-size 40x30 xc:lime"}, {"c.gif", "-size 40x30 xc:blue"},
      {"d.bmp", "-size 40x30 xc:black"}, {"e.tif", "-size 40x30 xc:red"},  {"f.webp", "-size 40x30 xc:lime"},
  };
  for (const auto& [name, recipe] : images) make_image(d.dir / name, recipe);
  fs::rename(d.dir / "b.jpg", d.dir / "b.png");  // JPEG data under a PNG name
  make_image(d.dir / "g.ppm", "-size 40x30 xc:blue -depth 8");
  fs::rename(d.dir / "g.ppm", d.dir / "g.jpg");  // no known signature: the decoders guess
  // Pages are added in this order, so expected below lists the colours page by page; xc:lime is
  // pure green.
  for (const std::string name : {"a.png", "b.png", "c.gif", "d.bmp", "e.tif", "f.webp", "g.jpg"}) {
    auto added = collector::add_image_page(d.pdf, d.dir / name);
    EXPECT_TRUE(added) << name << ": " << added.error().message << " / " << added.error().cause;
    if (!added) continue;
    EXPECT_EQ(added->page_count, 1u);
    EXPECT_EQ(added->last_width, 595.2756f);
    // Each image page is A4 in points whatever the pixel size.
    EXPECT_EQ(added->last_height, 841.8898f);
  }
  d.save();
  EXPECT_TRUE(qpdf_check(d.out()));
  const Rgb expected[] = {kRed, kGreen, kBlue, kBlack, kRed, kGreen, kBlue};
  for (int i = 0; i < 7; ++i) {
    auto colour = page_colour(d.out(), i + 1);
    EXPECT_TRUE(colour) << "page " << i + 1;
    if (colour) {
      EXPECT_TRUE(near(*colour, expected[i])) << "page " << i + 1;
    }
  }
  // pdfinfo rounds the A4 size to three decimals.
  EXPECT_EQ(page_sizes(d.out()), std::vector<std::string>(7, "595.276 x 841.89"));
}

TEST(ImagePage, TransparentPixelsAndSeveralFramesGiveOnePageOnWhite) {
  Doc d;
  make_image(d.dir / "clear.png", "-size 40x30 xc:none");
  // Only the first frame of an animation or of a multi-page TIFF is used: red for the GIF and blue
  // for the TIFF.
  make_image(d.dir / "anim.gif", "-size 40x30 xc:red -size 40x30 xc:blue");
  make_image(d.dir / "pages.tif", "-size 40x30 xc:blue -size 40x30 xc:red");
  for (const std::string name : {"clear.png", "anim.gif", "pages.tif"}) {
    auto added = collector::add_image_page(d.pdf, d.dir / name);
    EXPECT_TRUE(added) << name << ": " << added.error().cause;
    if (added) {
      EXPECT_EQ(added->page_count, 1u);
    }
  }
  d.save();
  EXPECT_EQ(page_sizes(d.out()).size(), 3u);
  // A fully transparent image renders as the white it was flattened onto.
  EXPECT_TRUE(near(*page_colour(d.out(), 1), kWhite));
  EXPECT_TRUE(near(*page_colour(d.out(), 2), kRed));
  EXPECT_TRUE(near(*page_colour(d.out(), 3), kBlue));
}

TEST(ImagePage, FailuresAddNothing) {
  Doc d;
  testsupport::write_file(d.dir / "text.png", "this is no image at all");
  // A real PNG signature followed by garbage, so decoding rather than sniffing fails; missing.png
  // is never written.
  testsupport::write_file(d.dir / "broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + "garbage");
  // 70000 × 1 as a plain bitmap (ImageMagick's policy refuses such sizes).
  std::string bmp = "BM";
  // Writes a 32-bit value in little-endian byte order, as the BMP headers store it.
  auto le32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // 70000 × 3 = 210000 bytes is already a multiple of four, so the single row needs no padding.
  const uint32_t row = 70000 * 3;
  le32(54 + row);
  le32(0);
  le32(54);
  le32(40);
  le32(70000);
  le32(1);
  bmp += std::string("\1\0\x18\0", 4);  // one plane, 24 bits
  le32(0);
  le32(row);
  le32(2835);
  le32(2835);
  le32(0);
  le32(0);
  bmp += std::string(row, '\0');
  testsupport::write_file(d.dir / "wide.png", bmp);
  // Any object number that a failed call took would show up as a higher value afterwards.
  const uint32_t highest = d.pdf.highest();
  for (const std::string name : {"text.png", "broken.png", "missing.png"}) {
    auto added = collector::add_image_page(d.pdf, d.dir / name);
    EXPECT_FALSE(added) << name;
    if (!added) {
      EXPECT_EQ(added.error().message, "не удалось открыть изображение: " + (d.dir / name).string());
    }
  }
  // rfind at position 0 tests only for a prefix: an undecodable file and a missing file give
  // causes with different openings.
  EXPECT_EQ(collector::add_image_page(d.pdf, d.dir / "text.png").error().cause.rfind("декодировать изображение: ", 0),
            0u);
  EXPECT_EQ(collector::add_image_page(d.pdf, d.dir / "missing.png").error().cause.rfind("открыть изображение: ", 0),
            0u);

  // The encoder's own refusal, with nothing added to it.
  auto wide = collector::add_image_page(d.pdf, d.dir / "wide.png");
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().message.find("не удалось"), std::string::npos);
  // The decoder accepts the wide bitmap, so the message is exactly what encode_jpeg returns for
  // the same 70000 × 1 RGB size.
  EXPECT_EQ(wide.error().message, collector::encode_jpeg({70000, 1, std::vector<uint8_t>(210000)}).error());
  EXPECT_EQ(d.pdf.highest(), highest);
  EXPECT_EQ(d.pdf.page_count(), 0u);
}

}  // namespace
