/*
 * Identifies a file's type from its leading bytes. read_signature reads at most 16 bytes in one
 * read, and detect_file_kind matches them against the table in order, then checks RIFF/WEBP.
 * is_image_kind treats every recognised kind except PDF as an image.
 */
#include "core/collector/signature.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/fs.hpp"
#include "common/io_error.hpp"

namespace collector {

namespace {

struct Signature {
  size_t offset;
  std::string_view bytes;
  SignatureKind kind;
};

// Tested in this order; the first that holds decides. WebP needs both of its parts.
constexpr Signature kSignatures[] = {
    {0, "%PDF-", SignatureKind::Pdf},
    {0, std::string_view("\x89PNG\r\n\x1a\n", 8), SignatureKind::Png},
    {0, "\xFF\xD8\xFF", SignatureKind::Jpeg},
    {0, "GIF87a", SignatureKind::Gif},
    {0, "GIF89a", SignatureKind::Gif},
    {0, "BM", SignatureKind::Bmp},
    {0, std::string_view("II*\0", 4), SignatureKind::Tiff},
    {0, std::string_view("MM\0*", 4), SignatureKind::Tiff},
};

bool has_at(std::basic_string_view<uint8_t> bytes, size_t offset, std::string_view want) {
  // Too few bytes never match, so an empty or very short file is Unrecognised.
  if (bytes.size() < offset + want.size()) return false;
  return std::memcmp(bytes.data() + offset, want.data(), want.size()) == 0;
}

}  // namespace

Outcome<std::vector<uint8_t>> read_signature(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure("прочитать сигнатуру: " + common::fs::path_text(path), common::io_error_text(errno));
  std::vector<uint8_t> bytes(16);
  ssize_t n;
  do {
    // A single read, which may return fewer than 16 bytes; the comparisons then work on what
    // arrived.
    n = ::read(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  // errno is saved before close, because close may change it.
  int read_errno = errno;
  ::close(fd);
  if (n < 0) return failure(common::io_error_text(read_errno));
  bytes.resize(static_cast<size_t>(n));
  return bytes;
}

SignatureKind detect_file_kind(std::basic_string_view<uint8_t> bytes) {
  for (const auto& s : kSignatures) {
    if (has_at(bytes, s.offset, s.bytes)) return s.kind;
  }
  // Checked apart from the table because it needs two parts at offsets 0 and 8.
  if (has_at(bytes, 0, "RIFF") && has_at(bytes, 8, "WEBP")) return SignatureKind::WebP;
  return SignatureKind::Unrecognised;
}

bool is_image_kind(SignatureKind kind) { return kind != SignatureKind::Pdf && kind != SignatureKind::Unrecognised; }

}  // namespace collector
