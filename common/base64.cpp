#include "common/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace common {

std::string base64_encode(std::string_view bytes) {
  std::string out;
  base64_append(out, bytes);
  return out;
}

void base64_append(std::string& out, std::string_view bytes, std::size_t spare) {
  // In chunks of whole 3-byte groups: EVP_EncodeBlock takes an int length, and files of any size
  // are sent as data URLs. It also writes a NUL after each chunk, hence the spare byte. The text
  // grows a chunk at a time, so each stretch is cleared just before it is written over while it
  // is still in the cache, not all of it in a pass of its own first.
  constexpr size_t kChunk = 3 * (1u << 20);
  const size_t start = out.size();
  const size_t encoded = 4 * ((bytes.size() + 2) / 3);
  out.reserve(start + encoded + 1 + spare);
  size_t written = start;
  for (size_t pos = 0; pos < bytes.size(); pos += kChunk) {
    size_t len = std::min(kChunk, bytes.size() - pos);
    out.resize(written + 4 * ((len + 2) / 3) + 1);
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                            reinterpret_cast<const unsigned char*>(bytes.data() + pos), static_cast<int>(len));
    written += static_cast<size_t>(n);
  }
  out.resize(written);
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
              (c == '=' && i + 2 >= text.size());
    if (!ok) return std::nullopt;
  }
  if (text.empty()) return std::string();
  if (text[text.size() - 2] == '=' && text.back() != '=') return std::nullopt;
  std::string out(3 * text.size() / 4, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  size_t pad = text.back() == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

}  // namespace common
