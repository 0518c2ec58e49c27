#pragma once
// What a file's first bytes show: the collector trusts them before the file's extension.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/collector/error_chain.hpp"

namespace collector {

enum class SignatureKind { Pdf, Png, Jpeg, Gif, Bmp, Tiff, WebP, Unrecognised };

// The first bytes of a file, at most 16, from one read. An open failure is
// "прочитать сигнатуру: {path}" over the system's error; a failing read is the system's error alone.
Outcome<std::vector<uint8_t>> read_signature(const std::filesystem::path& path);

SignatureKind detect_file_kind(std::basic_string_view<uint8_t> bytes);
inline SignatureKind detect_file_kind(const std::vector<uint8_t>& bytes) {
  return detect_file_kind(std::basic_string_view<uint8_t>(bytes.data(), bytes.size()));
}

bool is_image_kind(SignatureKind kind);

}  // namespace collector
