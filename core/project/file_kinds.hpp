#pragma once
// What kind a scanned file is (leading bytes first, extension second) and its data URL.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace project {

struct FileKind {
  std::string_view extension;  // "png", "jpg", "gif", "webp", "pdf", "bin"
  std::string_view mime_type;
  bool operator==(const FileKind&) const = default;
};

FileKind file_kind_from_bytes(std::string_view bytes, std::string_view extension);
// The kind of a file from its first bytes and its path's extension.
FileKind file_kind_of(std::string_view head, const std::filesystem::path& path);
// A preview carries the whole file: larger ones are refused. Far above the largest scans users
// preview (about 100 MB).
inline constexpr std::uintmax_t kMaxPreviewBytes = std::uintmax_t{512} << 20;
common::Result<FileKind> sniff_file_kind(const std::filesystem::path& path);
// The same answer from the file's first bytes only: every signature lies within them.
common::Result<FileKind> sniff_file_head_kind(const std::filesystem::path& path);
common::Result<std::string> detect_file_extension(const std::filesystem::path& path);
// Its capacity holds kDataUrlSpare bytes more than its text, so a request body can be built
// around it without a second copy of a file of megabytes.
inline constexpr std::size_t kDataUrlSpare = 4096;
common::Result<std::string> read_file_as_data_url(const std::filesystem::path& path);
// The same data URL as a JSON string, quoted where it is written: the type and base64 need no
// escape, so a preview of a large scan is not copied once more to be quoted.
common::Result<std::string> read_file_as_json_data_url(const std::filesystem::path& path);

}  // namespace project
