#include "core/project/file_kinds.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "common/base64.hpp"
#include "common/fs.hpp"
#include "common/large_text.hpp"
#include "common/text.hpp"

namespace project {

namespace {

constexpr FileKind kPng{"png", "image/png"};
constexpr FileKind kJpg{"jpg", "image/jpeg"};
constexpr FileKind kGif{"gif", "image/gif"};
constexpr FileKind kWebp{"webp", "image/webp"};
constexpr FileKind kPdf{"pdf", "application/pdf"};
constexpr FileKind kBin{"bin", "application/octet-stream"};

// Whole 3-byte groups, so the pieces' base64 joins into the file's.
constexpr std::size_t kReadPiece = 3 * (std::size_t{1} << 20);

bool starts_with(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

// The final component's extension, lower-cased; empty without one ("name", ".hidden") or when it is
// not valid UTF-8.
std::string path_extension(const std::filesystem::path& path) {
  // A copy: filename() is a temporary, so a reference to its text would dangle.
  const std::string name = path.filename().native();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string_view ext = std::string_view(name).substr(dot + 1);
  if (!common::is_valid_utf8(ext)) return {};
  return common::to_lower_full(ext);
}

struct Sniffed {
  std::string bytes;
  FileKind kind;
};

common::Result<Sniffed> read_and_sniff(const std::filesystem::path& path) {
  auto bytes = common::fs::current().read_file(path);
  if (!bytes) return common::fail(bytes.error());
  FileKind kind = file_kind_from_bytes(*bytes, path_extension(path));
  return Sniffed{std::move(*bytes), kind};
}

}  // namespace

FileKind file_kind_from_bytes(std::string_view bytes, std::string_view extension) {
  // Content first: scans often arrive under a wrong or missing extension.
  if (starts_with(bytes, std::string_view("\x89PNG\r\n\x1a\n", 8))) return kPng;
  if (starts_with(bytes, "\xFF\xD8\xFF")) return kJpg;
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return kGif;
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") return kWebp;
  if (starts_with(bytes, "%PDF-")) return kPdf;
  std::string ext = common::to_lower_full(extension);
  if (ext == "png") return kPng;
  if (ext == "jpg" || ext == "jpeg") return kJpg;
  if (ext == "gif") return kGif;
  if (ext == "pdf") return kPdf;
  if (ext == "webp") return kWebp;
  return kBin;
}

FileKind file_kind_of(std::string_view head, const std::filesystem::path& path) {
  return file_kind_from_bytes(head, path_extension(path));
}

common::Result<FileKind> sniff_file_kind(const std::filesystem::path& path) {
  auto sniffed = read_and_sniff(path);
  if (!sniffed) return common::fail(sniffed.error());
  return sniffed->kind;
}

common::Result<FileKind> sniff_file_head_kind(const std::filesystem::path& path) {
  constexpr size_t kSignatureBytes = 16;
  auto head = common::fs::current().read_head(path, kSignatureBytes);
  if (!head) return common::fail(head.error());
  return file_kind_from_bytes(*head, path_extension(path));
}

common::Result<std::string> detect_file_extension(const std::filesystem::path& path) {
  auto kind = sniff_file_kind(path);
  if (!kind) return common::fail(kind.error());
  return std::string(kind->extension);
}

namespace {

// The file as a data URL between `before` and `after`, in one buffer with `spare` bytes more.
common::Result<std::string> data_url_between(const std::filesystem::path& path, std::string_view before,
                                             std::string_view after, std::size_t spare) {
  // A preview carries the whole file; refuse what is no file or cannot be carried before reading.
  std::error_code ec;
  std::uintmax_t size = 0;
  const auto status = std::filesystem::status(path, ec);
  if (!ec && status.type() != std::filesystem::file_type::not_found) {
    // A folder keeps the reading error it always had.
    if (status.type() != std::filesystem::file_type::regular && status.type() != std::filesystem::file_type::directory)
      return common::fail(fmt::format("Not a regular file: {}", common::fs::path_text(path)));
    size = std::filesystem::file_size(path, ec);
    if (!ec && size > kMaxPreviewBytes)
      return common::fail(fmt::format("File is too large to preview: {} ({} bytes, the limit is {} MiB)",
                                      common::fs::path_text(path), size, kMaxPreviewBytes >> 20));
  }
  const std::uintmax_t expected = ec ? 0 : size;
  // Read and encoded a piece at a time straight into the one buffer, sized once for the whole
  // URL: the file is never held whole beside its text.
  std::string url;
  bool begun = false;
  auto begin = [&](std::string_view head) {
    const FileKind kind = file_kind_from_bytes(head, path_extension(path));
    const std::string prefix = fmt::format("{}data:{};base64,", before, kind.mime_type);
    common::reserve_large_text(url, prefix.size() + 4 * ((expected + 2) / 3) + after.size() + spare + 1);
    url += prefix;
    begun = true;
  };
  auto read = common::fs::current().read_chunks(path, kReadPiece, [&](std::string_view piece) -> common::Status {
    // Every signature lies within a piece's first bytes.
    if (!begun) begin(piece);
    common::base64_append(url, piece, after.size() + spare);
    return {};
  });
  if (!read) return common::fail(read.error());
  if (!begun) begin({});
  url += after;
  return url;
}

}  // namespace

common::Result<std::string> read_file_as_data_url(const std::filesystem::path& path) {
  // One buffer for the whole URL, with room for a request body to be built around it in place.
  return data_url_between(path, {}, {}, kDataUrlSpare);
}

common::Result<std::string> read_file_as_json_data_url(const std::filesystem::path& path) {
  return data_url_between(path, "\"", "\"", 0);
}

}  // namespace project
