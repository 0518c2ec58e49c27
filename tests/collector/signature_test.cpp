/*
 * Checks how file kinds are told from their leading bytes, how many bytes read_signature takes
 * from a file, and the two shapes of its error. The first test runs detect_file_kind over a table
 * of byte strings; the second writes files into a temporary folder and reads them back.
 */
#include "core/collector/signature.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"

namespace {

using collector::SignatureKind;

struct KindCase {
  std::string bytes;
  SignatureKind kind;
};

// A signature must be present in full, so a PDF start with no hyphen, a PNG one byte short, and a
// RIFF header whose form tag is incomplete or different are all Unrecognised. Bytes after a full
// match are ignored, which is why the BMW sentence counts as Bmp.
TEST(Signature, KindsFromTheFirstBytes) {
  const KindCase cases[] = {
      {"%PDF-1.7\n", SignatureKind::Pdf},
      {"%PDF", SignatureKind::Unrecognised},  // no hyphen
      {"", SignatureKind::Unrecognised},
      {std::string("\x89PNG\r\n\x1a\n\0\0", 10), SignatureKind::Png},
      {std::string("\x89PNG\r\n\x1a", 7), SignatureKind::Unrecognised},  // truncated
      {"\xFF\xD8\xFF\xE0", SignatureKind::Jpeg},
      {"GIF87a..", SignatureKind::Gif},
      {"GIF89a", SignatureKind::Gif},
      {"GIF88a", SignatureKind::Unrecognised},
      {"BM", SignatureKind::Bmp},
      {"BMW is a car, not a bitmap", SignatureKind::Bmp},
      {std::string("II*\0", 4), SignatureKind::Tiff},
      {std::string("MM\0*", 4), SignatureKind::Tiff},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), SignatureKind::WebP},
      {std::string("RIFF\x10\0\0\0WEBP", 12), SignatureKind::WebP},
      {std::string("RIFF\x10\0\0\0WEB", 11), SignatureKind::Unrecognised},
      {std::string("RIFF\x10\0\0\0WAVE", 12), SignatureKind::Unrecognised},
      {"hello, world", SignatureKind::Unrecognised},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(collector::detect_file_kind(bytes), c.kind) << c.bytes;
  }
}

TEST(Signature, ReadsAtMostSixteenBytesAndNamesTheFileItCannotOpen) {
  testsupport::TempDir dir;
  testsupport::write_file(dir / "long.bin", std::string(100, 'x'));
  testsupport::write_file(dir / "short.bin", "%PDF-");
  testsupport::write_file(dir / "empty.bin", "");
  // A 100-byte file yields exactly 16 bytes and a 5-byte file all 5. An empty file is a successful
  // empty result, not an error.
  EXPECT_EQ(collector::read_signature(dir / "long.bin")->size(), 16u);
  EXPECT_EQ(collector::read_signature(dir / "short.bin")->size(), 5u);
  EXPECT_TRUE(collector::read_signature(dir / "empty.bin")->empty());

  // A missing file puts the prefix and the full path in message and the system's text in cause;
  // the non-ASCII name must come through unchanged.
  auto missing = collector::read_signature(dir / "нет.pdf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "прочитать сигнатуру: " + (dir / "нет.pdf").string());
  EXPECT_NE(missing.error().cause.find("(os error 2)"), std::string::npos);

  // A folder opens but cannot be read: the system's error alone.
  auto folder = collector::read_signature(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().message.find("(os error 21)"), std::string::npos);
  EXPECT_TRUE(folder.error().cause.empty());
}

}  // namespace
