#include "common/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace common {

std::string base64_encode(std::string_view bytes) {
  std::string out;
  base64_append(out, bytes);
  return out;
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two letters of every 12 bits, so that three bytes take two look-ups.
struct LetterPairs {
  char pair[4096][2];
  constexpr LetterPairs() : pair() {
    for (int i = 0; i < 4096; ++i) {
      pair[i][0] = kAlphabet[i >> 6];
      pair[i][1] = kAlphabet[i & 63];
    }
  }
};
constexpr LetterPairs kPairs;

// Writes the text of `len` bytes at `out` (4 * ((len + 2) / 3) letters); answers its end.
char* encode(char* out, const unsigned char* in, std::size_t len) {
  std::size_t i = 0;
  // Six bytes at a time out of an eight-byte read, while eight can be read.
  for (; i + 8 <= len; i += 6) {
    uint64_t word = 0;
    std::memcpy(&word, in + i, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(out, kPairs.pair[(word >> 52) & 0xFFF], 2);
    std::memcpy(out + 2, kPairs.pair[(word >> 40) & 0xFFF], 2);
    std::memcpy(out + 4, kPairs.pair[(word >> 28) & 0xFFF], 2);
    std::memcpy(out + 6, kPairs.pair[(word >> 16) & 0xFFF], 2);
    out += 8;
  }
  for (; i + 3 <= len; i += 3) {
    const uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    std::memcpy(out, kPairs.pair[v >> 12], 2);
    std::memcpy(out + 2, kPairs.pair[v & 0xFFF], 2);
    out += 4;
  }
  if (const std::size_t rest = len - i; rest > 0) {
    const uint32_t v = uint32_t{in[i]} << 16 | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *out++ = '=';
  }
  return out;
}

}  // namespace

void base64_append(std::string& out, std::string_view bytes, std::size_t spare) {
  // In chunks: the text grows a chunk at a time, so each stretch is cleared just before it is
  // written over while it is still in the cache, not all of it in a pass of its own first.
  constexpr size_t kChunk = 3 * (1u << 20);
  const size_t start = out.size();
  const size_t encoded = 4 * ((bytes.size() + 2) / 3);
  out.reserve(start + encoded + spare);
  size_t written = start;
  for (size_t pos = 0; pos < bytes.size(); pos += kChunk) {
    const size_t len = std::min(kChunk, bytes.size() - pos);
    out.resize(written + 4 * ((len + 2) / 3));
    char* end = encode(out.data() + written, reinterpret_cast<const unsigned char*>(bytes.data() + pos), len);
    written = static_cast<size_t>(end - out.data());
  }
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
