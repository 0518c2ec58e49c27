#include "core/catalogue/search_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <optional>

#include "common/text.hpp"

namespace catalogue {

namespace {

enum class Fold { Done, NeedsFullMapping, Invalid };

// Per code point lower case into `out` (room for 4 bytes per input byte). NeedsFullMapping when the
// full mapping needs more than the code point: U+0130 becomes two code points and capital sigma
// depends on its neighbours; every other code point's full lower-case mapping is its simple one.
// Invalid for text that is not UTF-8.
Fold fold_simple(std::string_view text, uint8_t* out, size_t& written) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t len = static_cast<int32_t>(text.size());
  int32_t i = 0;
  size_t o = 0;
  while (i < len) {
    // Eight ASCII bytes at once: a byte of A..Z gets the 0x20 bit.
    if (i + 8 <= len) {
      uint64_t chunk;
      std::memcpy(&chunk, p + i, 8);
      if ((chunk & 0x8080808080808080ull) == 0) {
        const uint64_t above_z = chunk + 0x2525252525252525ull;  // high bit where the byte > 'Z'
        const uint64_t from_a = chunk + 0x3F3F3F3F3F3F3F3Full;   // high bit where the byte >= 'A'
        const uint64_t upper = from_a & ~above_z & 0x8080808080808080ull;
        chunk |= upper >> 2;
        std::memcpy(out + o, &chunk, 8);
        i += 8;
        o += 8;
        continue;
      }
    }
    const uint8_t b = p[i];
    if (b < 0x80) {
      out[o++] = static_cast<uint8_t>(b >= 'A' && b <= 'Z' ? b + 32 : b);
      ++i;
      continue;
    }
    // Basic Cyrillic (U+0400..U+045F) straight from its two bytes: the bulk of catalogue text.
    if (i + 1 < len && (p[i + 1] & 0xC0) == 0x80 && (b == 0xD0 || (b == 0xD1 && p[i + 1] < 0xA0))) {
      const uint8_t t = p[i + 1];
      if (b == 0xD0 && t < 0x90) {  // Ѐ..Џ -> ѐ..џ
        out[o++] = 0xD1;
        out[o++] = static_cast<uint8_t>(t + 0x10);
      } else if (b == 0xD0 && t < 0xA0) {  // А..П -> а..п
        out[o++] = 0xD0;
        out[o++] = static_cast<uint8_t>(t + 0x20);
      } else if (b == 0xD0 && t < 0xB0) {  // Р..Я -> р..я
        out[o++] = 0xD1;
        out[o++] = static_cast<uint8_t>(t - 0x20);
      } else {  // already lower case
        out[o++] = b;
        out[o++] = t;
      }
      i += 2;
      continue;
    }
    UChar32 c;
    U8_NEXT(p, i, len, c);
    if (c < 0) return Fold::Invalid;
    if (c == 0x130 || c == 0x3A3) return Fold::NeedsFullMapping;
    c = u_tolower(c);
    U8_APPEND_UNSAFE(out, o, c);
  }
  written = o;
  return Fold::Done;
}

// The folded text as a view into `scratch`, whose size only grows, so repeated calls allocate
// nothing; absent when the text is not UTF-8.
std::optional<std::string_view> fold_to_view(std::string_view text, std::string& scratch) {
  // One input byte never gives more than 4 bytes: every code point takes at least one byte and
  // its simple lower case at most four.
  if (scratch.size() < text.size() * 4) scratch.resize(text.size() * 4);
  size_t written = 0;
  switch (fold_simple(text, reinterpret_cast<uint8_t*>(scratch.data()), written)) {
    case Fold::Done: return std::string_view(scratch.data(), written);
    case Fold::Invalid: return std::nullopt;
    case Fold::NeedsFullMapping: break;
  }
  if (!common::is_valid_utf8(text)) return std::nullopt;
  scratch = common::to_lower_full(text);
  return std::string_view(scratch);
}

}  // namespace

namespace {

// Byte at a time, ASCII eight bytes at a stride: the fallback where the vector check is not available.
bool is_utf8_scalar(const unsigned char* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t chunk;
      std::memcpy(&chunk, p + i, 8);
      if ((chunk & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    int need;
    unsigned char lo = 0x80, hi = 0xBF;
    // clang-format off
    if (b >= 0xC2 && b <= 0xDF) need = 1;
    else if (b == 0xE0) { need = 2; lo = 0xA0; }
    else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) need = 2;
    else if (b == 0xED) { need = 2; hi = 0x9F; }
    else if (b == 0xF0) { need = 3; lo = 0x90; }
    else if (b >= 0xF1 && b <= 0xF3) need = 3;
    else if (b == 0xF4) { need = 3; hi = 0x8F; }
    else return false;
    // clang-format on
    if (i + static_cast<size_t>(need) >= n) return false;  // cut short
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (int k = 2; k <= need; ++k)
      if ((p[i + static_cast<size_t>(k)] & 0xC0) != 0x80) return false;
    i += static_cast<size_t>(need) + 1;
  }
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
#define QUOBEL_UTF8_VECTOR 1

// Sixteen bytes at a time by table look-ups on each byte pair (the published "lookup" method for
// UTF-8 validation): every error shows as a bit that the three tables agree on for some byte and its
// predecessor, and third and fourth bytes are checked against the lead two and three places back.
// The text of a search is mostly Cyrillic, where the byte-wise loop runs at its slowest.
namespace utf8v {

constexpr uint8_t kTooShort = 1 << 0;   // lead byte, then no continuation
constexpr uint8_t kTooLong = 1 << 1;    // ASCII, then a continuation
constexpr uint8_t kOverlong3 = 1 << 2;  // E0 80..9F
constexpr uint8_t kTooLarge = 1 << 3;   // past U+10FFFF
constexpr uint8_t kSurrogate = 1 << 4;  // ED A0..BF
constexpr uint8_t kOverlong2 = 1 << 5;  // C0, C1
constexpr uint8_t kTooLarge1000 = 1 << 6;
constexpr uint8_t kOverlong4 = 1 << 6;  // F0 80..8F
constexpr uint8_t kTwoConts = 1 << 7;   // continuation after continuation
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

__attribute__((target("ssse3"))) inline __m128i prev(__m128i input, __m128i previous, int n) {
  switch (n) {
    case 1: return _mm_alignr_epi8(input, previous, 15);
    case 2: return _mm_alignr_epi8(input, previous, 14);
    default: return _mm_alignr_epi8(input, previous, 13);
  }
}

__attribute__((target("ssse3"))) inline __m128i high_nibble(__m128i v) {
  return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
}

__attribute__((target("ssse3"))) inline __m128i block_errors(__m128i input, __m128i previous) {
  // clang-format off
  const __m128i byte1_high_table = _mm_setr_epi8(
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
      static_cast<char>(kTwoConts), static_cast<char>(kTwoConts), static_cast<char>(kTwoConts),
      static_cast<char>(kTwoConts), kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
      kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
  const __m128i byte1_low_table = _mm_setr_epi8(
      static_cast<char>(kCarry | kOverlong3 | kOverlong2 | kOverlong4), static_cast<char>(kCarry | kOverlong2),
      static_cast<char>(kCarry), static_cast<char>(kCarry), static_cast<char>(kCarry | kTooLarge),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000), static_cast<char>(kCarry | kTooLarge | kTooLarge1000),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000), static_cast<char>(kCarry | kTooLarge | kTooLarge1000),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000), static_cast<char>(kCarry | kTooLarge | kTooLarge1000),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000), static_cast<char>(kCarry | kTooLarge | kTooLarge1000),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000 | kSurrogate),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000), static_cast<char>(kCarry | kTooLarge | kTooLarge1000));
  const __m128i byte2_high_table = _mm_setr_epi8(
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      static_cast<char>(kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4),
      static_cast<char>(kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge),
      static_cast<char>(kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge),
      static_cast<char>(kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge), kTooShort, kTooShort,
      kTooShort, kTooShort);
  // clang-format on

  const __m128i prev1 = prev(input, previous, 1);
  const __m128i byte1_high = _mm_shuffle_epi8(byte1_high_table, high_nibble(prev1));
  const __m128i byte1_low = _mm_shuffle_epi8(byte1_low_table, _mm_and_si128(prev1, _mm_set1_epi8(0x0F)));
  const __m128i byte2_high = _mm_shuffle_epi8(byte2_high_table, high_nibble(input));
  const __m128i special = _mm_and_si128(_mm_and_si128(byte1_high, byte1_low), byte2_high);

  // A third byte follows a lead of E0 or more two places back, a fourth one of F0 or more three back.
  const __m128i third = _mm_subs_epu8(prev(input, previous, 2), _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m128i fourth = _mm_subs_epu8(prev(input, previous, 3), _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m128i must_continue = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
  return _mm_xor_si128(must_continue, special);
}

}  // namespace utf8v

__attribute__((target("ssse3"))) bool is_utf8_vector(const unsigned char* p, size_t n) {
  __m128i previous = _mm_setzero_si128();
  __m128i errors = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (_mm_movemask_epi8(_mm_or_si128(input, previous)) == 0) {  // ASCII after ASCII
      previous = input;
      continue;
    }
    errors = _mm_or_si128(errors, utf8v::block_errors(input, previous));
    previous = input;
  }
  // The rest padded with NUL, which also ends any sequence cut short at the end of the text; a
  // whole block of NUL after an exact multiple of sixteen does the same.
  alignas(16) unsigned char tail[16] = {};
  if (n > i) std::memcpy(tail, p + i, n - i);  // an empty text may have no bytes at all
  const __m128i last = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
  if (_mm_movemask_epi8(_mm_or_si128(last, previous)) != 0)  // short texts are mostly ASCII
    errors = _mm_or_si128(errors, utf8v::block_errors(last, previous));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(errors, _mm_setzero_si128())) == 0xFFFF;
}

const bool kHasSsse3 = __builtin_cpu_supports("ssse3");
#endif

}  // namespace

// The same answer as common::is_valid_utf8: it runs over every text of every row.
bool is_utf8_text(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
#ifdef QUOBEL_UTF8_VECTOR
  if (kHasSsse3) return is_utf8_vector(p, s.size());
#endif
  return is_utf8_scalar(p, s.size());
}

void fold_case_into(std::string_view text, std::string& out) {
  std::string scratch;
  auto folded = fold_to_view(text, scratch);
  out = folded ? std::string(*folded) : common::to_lower_full(text);
}

std::optional<bool> folded_contains(std::string_view text, std::string_view needle, std::string& scratch) {
  auto folded = fold_to_view(text, scratch);
  if (!folded) return std::nullopt;
  return folded->find(needle) != std::string_view::npos;
}

}  // namespace catalogue
