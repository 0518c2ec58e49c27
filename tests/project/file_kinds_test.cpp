/*
 * Checks how a file's kind (extension and MIME type) is chosen. A recognised leading signature
 * decides first. Only without one does a known extension decide, matched case-insensitively;
 * otherwise the kind is bin. The same choice must come out of raw bytes, a whole file, a file's
 * head and detect_file_extension, and read_file_as_data_url takes its MIME prefix from that kind.
 * Read failures come back as the operating system's error text, and a FaultyFileSystem installed
 * through ScopedFileSystem makes a chosen read fail.
 */
#include "core/project/file_kinds.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/base64.hpp"
#include "common/fs.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using testsupport::TempDir;
using testsupport::write_file;

const std::string kPngHead("\x89PNG\r\n\x1a\n", 8);
// The length 12 is spelled out because the four zero bytes would otherwise end the literal; the
// WAVE case shows that bytes 8 to 11 must also match, not just the leading RIFF.
const std::string kWebpHead = std::string("RIFF\0\0\0\0WEBP", 12);

// A signature overrides any extension, even a conflicting one. A signature cut short is no
// signature: seven of the eight PNG bytes, two JPEG bytes, or %PDF without its dash. With no
// extension such bytes fall to bin. Without a signature the extension alone decides: case is
// ignored, Jpeg becomes jpg, and tif and bmp are not known kinds.
TEST(FileKindFromBytes, SignatureFirstThenExtension) {
  struct Case {
    std::string bytes;
    const char* extension;
    const char* kind;
  } cases[] = {
      {kPngHead, "", "png"},
      {kPngHead + "rest", "jpg", "png"},
      {kPngHead.substr(0, 7), "", "bin"},
      {"\xFF\xD8\xFF", "", "jpg"},
      {std::string("\xFF\xD8\xFF\x00", 4), "pdf", "jpg"},
      {"\xFF\xD8", "", "bin"},
      {"GIF87a", "", "gif"},
      {"GIF89a...", "png", "gif"},
      {"GIF88a", "", "bin"},
      {kWebpHead, "", "webp"},
      {kWebpHead.substr(0, 11), "", "bin"},
      {std::string("RIFF\0\0\0\0WAVE", 12), "", "bin"},
      {"%PDF-", "png", "pdf"},
      {"%PDF-1.7\n", "", "pdf"},
      {"%PDF", "", "bin"},
      {"", "PNG", "png"},
      {"", "Jpeg", "jpg"},
      {"", "JPG", "jpg"},
      {"", "gif", "gif"},
      {"", "webp", "webp"},
      {"plain text", "pdf", "pdf"},
      {"", "tif", "bin"},
      {"", "bmp", "bin"},
      {"", "", "bin"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(project::file_kind_from_bytes(c.bytes, c.extension).extension, c.kind) << c.bytes << " / " << c.extension;
}

// The MIME type follows the chosen extension, and an unknown extension gets
// application/octet-stream.
TEST(FileKindFromBytes, MimeTypes) {
  struct Case {
    const char* extension;
    const char* mime;
  } cases[] = {{"png", "image/png"},   {"jpg", "image/jpeg"},      {"gif", "image/gif"},
               {"webp", "image/webp"}, {"pdf", "application/pdf"}, {"xyz", "application/octet-stream"}};
  for (const auto& c : cases)
    EXPECT_EQ(project::file_kind_from_bytes("", c.extension).mime_type, c.mime) << c.extension;
}

// A name that is only a dot and a suffix gets bin, like a name with no suffix. Only the last
// suffix is judged, so archive.tar.GZ is judged by GZ. Cyrillic or invalid-byte suffixes match no
// kind. All three entry points must agree on every case.
TEST(SniffFileKind, ContentWinsOverTheName) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    const char* kind;
  } cases[] = {
      {"page.png", "%PDF-1.4", "pdf"},
      {"page.jpg", kPngHead, "png"},
      {"page.PNG", "", "png"},
      {"notes.pdf", "just text", "pdf"},
      {"scan.jpeg", "\xFF\xD8\xFF\xE0", "jpg"},
      {"scan.tif", "II*\0", "bin"},
      {"scan.bmp", "BM", "bin"},
      {"scan", "", "bin"},
      {".pdf", "", "bin"},
      {"archive.tar.GZ", "", "bin"},
      {"Скан.ПДФ", "", "bin"},
      {"scan.\xff", "", "bin"},
  };
  for (const auto& c : cases) {
    write_file(dir / c.name, c.bytes);
    auto kind = project::sniff_file_kind(dir / c.name);
    ASSERT_TRUE(kind) << kind.error();
    EXPECT_EQ(kind->extension, c.kind) << c.name;
    auto ext = project::detect_file_extension(dir / c.name);
    ASSERT_TRUE(ext);
    EXPECT_EQ(*ext, c.kind) << c.name;
    auto head = project::sniff_file_head_kind(dir / c.name);
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->extension, c.kind) << c.name;
  }
}

// The import reads only a file's head; it must reach the same kind and fail through the same seam.
TEST(SniffFileHeadKind, ReadsThroughTheFileSystemSeam) {
  TempDir dir;
  // A PDF head followed by 100000 filler bytes: the head alone must settle the kind.
  write_file(dir / "long.bin", "%PDF-1.7\n" + std::string(100000, 'x'));
  auto head = project::sniff_file_head_kind(dir / "long.bin");
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->extension, "pdf");

  auto missing = project::sniff_file_head_kind(dir / "missing.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto folder = project::sniff_file_head_kind(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");

  common::fs::FaultyFileSystem faulty;
  // The first read call fails with EIO. The calls count of 1 below shows the head sniff makes a
  // single read and does not retry.
  faulty.fail_nth(common::fs::Op::Read, 1, EIO);
  common::fs::ScopedFileSystem scope(faulty);
  auto failed = project::sniff_file_head_kind(dir / "long.bin");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Input/output error (os error 5)");
  EXPECT_EQ(faulty.calls(common::fs::Op::Read), 1);
}

TEST(ReadFileAsDataUrl, ExactText) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    const char* url;
  } cases[] = {
      {"empty.png", "", "data:image/png;base64,"},
      {"empty.dat", "", "data:application/octet-stream;base64,"},
      {"doc.bin", "%PDF-", "data:application/pdf;base64,JVBERi0="},
      {"a.jpg", "\xFF\xD8\xFF", "data:image/jpeg;base64,/9j/"},
      {"b.gif", "GIF89a?", "data:image/gif;base64,R0lGODlhPw=="},
      {"c", std::string("\xfb\xff", 2), "data:application/octet-stream;base64,+/8="},
  };
  // Content decides the MIME type before the name, so doc.bin gets application/pdf. Empty files
  // fall back to the name, giving image/png for empty.png and octet-stream for empty.dat. Two
  // bytes encode to three characters plus one = pad.
  for (const auto& c : cases) {
    write_file(dir / c.name, c.bytes);
    auto url = project::read_file_as_data_url(dir / c.name);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(*url, c.url) << c.name;
  }
}

// A scan of megabytes is read and encoded a piece at a time: the pieces must join into the whole
// file's base64, with padding only at its very end, whatever the size's remainder.
TEST(ReadFileAsDataUrl, LargeFilesEncodeAsOneText) {
  TempDir dir;
  // The sizes sit around 3 MiB and 7 MiB. Modulo 3 they leave 2, 0, 2 and 0, so the text must end
  // with exactly one = pad or with none.
  const std::size_t sizes[] = {(std::size_t{3} << 20) - 1, std::size_t{3} << 20, (std::size_t{7} << 20) + 1,
                               (std::size_t{7} << 20) + 2};
  for (std::size_t size : sizes) {
    std::string bytes(size, '\0');
    // A fixed seed gives the same bytes on every run; x >> 24 keeps the top byte of each step.
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
      x = x * 1103515245 + 12345;
      b = char(x >> 24);
    }
    // The PDF head makes the expected MIME type application/pdf whatever the filler holds.
    bytes.replace(0, 9, "%PDF-1.7\n");
    write_file(dir / "big.bin", bytes);
    const std::string expected = "data:application/pdf;base64," + common::base64_encode(bytes);

    auto url = project::read_file_as_data_url(dir / "big.bin");
    ASSERT_TRUE(url) << url.error();
    // Comparing with == inside EXPECT_TRUE makes a failure print only the size, not megabytes of
    // text.
    EXPECT_TRUE(*url == expected) << size;
    // The returned text must keep at least kDataUrlSpare bytes of spare capacity beyond its
    // length.
    EXPECT_GE(url->capacity(), url->size() + project::kDataUrlSpare) << size;
    auto quoted = project::read_file_as_json_data_url(dir / "big.bin");
    ASSERT_TRUE(quoted) << quoted.error();
    // The JSON form is the same data URL wrapped in one pair of double quotes.
    EXPECT_TRUE(*quoted == "\"" + expected + "\"") << size;
  }
}

TEST(ReadFileAsDataUrl, UnreadableFileGivesTheFileSystemText) {
  TempDir dir;
  auto url = project::read_file_as_data_url(dir / "missing.pdf");
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error(), "No such file or directory (os error 2)");
  auto kind = project::sniff_file_kind(dir.path());
  ASSERT_FALSE(kind);
  EXPECT_EQ(kind.error(), "Is a directory (os error 21)");

  write_file(dir / "a.pdf", "%PDF-");
  common::fs::FaultyFileSystem faulty;
  faulty.fail_nth(common::fs::Op::Read, 1, EIO);
  common::fs::ScopedFileSystem scope(faulty);
  auto ext = project::detect_file_extension(dir / "a.pdf");
  ASSERT_FALSE(ext);
  EXPECT_EQ(ext.error(), "Input/output error (os error 5)");
}

}  // namespace
