#include "core/db/search_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstring>
#include <optional>

#include "common/text.hpp"

namespace db {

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

// The same test as common::is_valid_utf8, inline and with ASCII taken eight bytes at a time: it
// runs over every text of every row.
bool is_utf8_text(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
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
    if (b >= 0xC2 && b <= 0xDF) need = 1;
    else if (b == 0xE0) { need = 2; lo = 0xA0; }
    else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) need = 2;
    else if (b == 0xED) { need = 2; hi = 0x9F; }
    else if (b == 0xF0) { need = 3; lo = 0x90; }
    else if (b >= 0xF1 && b <= 0xF3) need = 3;
    else if (b == 0xF4) { need = 3; hi = 0x8F; }
    else return false;
    if (i + static_cast<size_t>(need) >= n) return false;  // cut short
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (int k = 2; k <= need; ++k)
      if ((p[i + static_cast<size_t>(k)] & 0xC0) != 0x80) return false;
    i += static_cast<size_t>(need) + 1;
  }
  return true;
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

}  // namespace db
