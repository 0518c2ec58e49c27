/*
 * Serves the embedded front end. serve_asset turns a request path into candidate keys, and
 * look_up_asset finds each one by a linear scan and inflates its brotli stream in fixed blocks.
 * served_media_type then picks the type from the leading bytes, or else from the path. HTML
 * candidates are made valid UTF-8 before they are served.
 */
#include "picker/assets/asset_serving.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>
#include <utility>

#include "common/text.hpp"

namespace picker {

namespace {

constexpr size_t kBlock = 4096;

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kSignatures{{
    {"\x89PNG\r\n\x1a\n", "image/png"},
    {"\xFF\xD8\xFF", "image/jpeg"},
    {"GIF8", "image/gif"},
    {"%PDF-", "application/pdf"},
    {"wOFF", "font/woff"},
    {"wOF2", "font/woff2"},
    {std::string_view("\0\0\1\0", 4), "image/x-icon"},
}};

std::string_view html_type() { return "text/html; charset=utf-8"; }

}  // namespace

std::optional<std::string> look_up_asset(const shell::AssetTable& packed, std::string_view key) {
  const shell::Asset* found = nullptr;
  for (const auto& file : packed.files()) {
    if (file.path == key) {
      found = &file;
      break;
    }
  }
  if (!found) return std::nullopt;
  // The deleter frees the decoder on every return path; if the decoder cannot be created, the
  // asset counts as missing.
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  out.reserve(found->bytes.size());
  const auto* next_in = reinterpret_cast<const uint8_t*>(found->bytes.data());
  size_t available_in = found->bytes.size();
  uint8_t block[kBlock];
  for (;;) {
    // Fed a block at a time, so a damaged stream can never ask for more than it produced.
    size_t feed = std::min(available_in, kBlock);
    size_t fed = feed;
    uint8_t* next_out = block;
    size_t available_out = kBlock;
    auto result = BrotliDecoderDecompressStream(decoder.get(), &fed, &next_in, &available_out, &next_out, nullptr);
    // fed is what the decoder left unread of this feed, so feed - fed is what it consumed.
    available_in -= feed - fed;
    out.append(reinterpret_cast<const char*>(block), kBlock - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS)
      return available_in == 0 ? std::optional(std::move(out)) : std::nullopt;
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && available_in == 0) return std::nullopt;  // cut short
  }
}

std::string served_media_type(std::string_view request_path, std::string_view content) {
  for (const auto& [signature, type] : kSignatures)
    if (content.starts_with(signature)) return std::string(type);
  // WebP needs checks at two offsets, bytes 0 and 8, which a prefix table cannot express.
  if (content.size() >= 12 && content.substr(0, 4) == "RIFF" && content.substr(8, 4) == "WEBP") return "image/webp";
  std::string_view type = shell::mime_type_for(request_path);
  // The type follows the requested path, not the candidate that matched. So "docs" served from
  // "/docs/index.html" has no extension and becomes HTML if the shell answers octet-stream for it.
  if (type == "application/octet-stream") type = html_type();
  return std::string(type);
}

std::optional<shell::ServedFile> serve_asset(const shell::AssetTable& packed, std::string_view request_path) {
  std::string path(request_path);
  if (auto cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
  if (path.ends_with('/')) path.pop_back();
  if (path.starts_with('/')) path.erase(0, 1);
  // Example: "/docs/?x=1" becomes "docs", then is tried as "/docs", "/docs.html",
  // "/docs/index.html" and last as "/index.html".
  if (path.empty()) path = "index.html";
  const std::string key = "/" + path;
  const std::string tries[] = {key, key + ".html", key + "/index.html", "/index.html"};
  for (const auto& candidate : tries) {
    auto content = look_up_asset(packed, candidate);
    if (!content) continue;
    if (candidate.ends_with(".html")) *content = common::lossy_utf8(*content);
    std::string type = served_media_type(path, *content);
    return shell::ServedFile{std::move(*content), std::move(type)};
  }
  return std::nullopt;
}

}  // namespace picker
