/*
 * Checks, repairs, trims, splits and case-maps UTF-8 text. utf8_step decodes one sequence under
 * strict UTF-8 rules and returns its length or a negated invalid length, which both is_valid_utf8
 * and lossy_utf8 use. Trimming and splitting instead go through ICU's U8_NEXT/U8_PREV and the
 * White_Space property. Case mapping converts to an ICU string and back.
 */
#include "common/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace common {

namespace {

// Length of the valid sequence at i, or the length of the maximal invalid subpart (negated).
int utf8_step(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  int need;
  // lo and hi narrow only the first continuation byte: E0 needs A0..BF so three-byte forms are not
  // overlong, ED stops at 9F to exclude surrogates, and F0 starts at 90 while F4 stops at 8F to
  // stay within U+10FFFF. Lead bytes 80..C1 and F5..FF fail at once with -1.
  unsigned char lo = 0x80, hi = 0xBF;
  // clang-format off
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c == 0xE0) { need = 2; lo = 0xA0; }
  else if (c >= 0xE1 && c <= 0xEC) need = 2;
  else if (c == 0xED) { need = 2; hi = 0x9F; }
  else if (c >= 0xEE && c <= 0xEF) need = 2;
  else if (c == 0xF0) { need = 3; lo = 0x90; }
  else if (c >= 0xF1 && c <= 0xF3) need = 3;
  else if (c == 0xF4) { need = 3; hi = 0x8F; }
  else return -1;
  // clang-format on
  size_t k = i + 1;
  for (int n = 0; n < need; ++n, ++k) {
    // A sequence cut off by the end of the text covers the bytes seen so far: E2 82 at the very
    // end gives -2.
    if (k >= s.size()) return -static_cast<int>(k - i);
    unsigned char x = b(k);
    unsigned char l = n == 0 ? lo : 0x80, h = n == 0 ? hi : 0xBF;
    // The offending byte is not counted: E2 41 gives -1, so 41 is then read again as a character
    // of its own.
    if (x < l || x > h) return -static_cast<int>(k - i);
  }
  return need + 1;
}

std::string to_utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    // Stored paths and names are checked by the thousand: runs of ASCII go eight bytes at a time,
    // and a two-byte letter (Cyrillic) without the general step.
    if (bytes.size() - i >= 8) {
      uint64_t w;
      // memcpy reads the eight bytes at any alignment; a zero result under the mask means no byte
      // has its top bit set, so all eight are ASCII.
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    // The same test utf8_step makes with one continuation byte in 80..BF, done inline.
    if (p[i] >= 0xC2 && p[i] <= 0xDF && i + 1 < bytes.size() && (p[i + 1] & 0xC0) == 0x80) {
      i += 2;
      continue;
    }
    // Every other lead byte takes the general step, so i always lands on a sequence boundary.
    int n = utf8_step(bytes, i);
    if (n < 0) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    int n = utf8_step(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, static_cast<size_t>(n)));
      i += static_cast<size_t>(n);
    } else {
      // One U+FFFD stands for the whole invalid subpart, which is then skipped: E2 82 41 becomes
      // U+FFFD followed by "A".
      out += "\xEF\xBF\xBD";
      i += static_cast<size_t>(-n);
    }
  }
  return out;
}

std::string trim_unicode(std::string_view text) {
  size_t begin = 0, end = text.size();
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  int32_t len = static_cast<int32_t>(text.size());
  while (static_cast<int32_t>(begin) < len) {
    int32_t i = static_cast<int32_t>(begin);
    UChar32 c;
    // U8_NEXT moves i past one sequence and sets c negative when it is ill-formed; such bytes end
    // the trim instead of being stripped.
    U8_NEXT(p, i, len, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = static_cast<size_t>(i);
  }
  while (end > begin) {
    int32_t i = static_cast<int32_t>(end);
    UChar32 c;
    // U8_PREV moves i back one sequence but never before begin, so the two loops cannot cross.
    U8_PREV(p, static_cast<int32_t>(begin), i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = static_cast<size_t>(i);
  }
  return std::string(text.substr(begin, end - begin));
}

bool is_blank_unicode(std::string_view text) { return trim_unicode(text).empty(); }

std::vector<std::string> split_unicode_whitespace(std::string_view text) {
  std::vector<std::string> pieces;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  int32_t len = static_cast<int32_t>(text.size());
  int32_t i = 0, start = 0;
  while (i < len) {
    int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, len, c);
    // Ill-formed bytes count as non-space and stay in the current piece. A run of spaces adds
    // nothing, because at equals start after the first of them.
    if (c >= 0 && u_isUWhiteSpace(c)) {
      if (at > start) pieces.emplace_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
      start = i;
    }
  }
  // The last piece has no space after it to close it, so it is added here.
  if (len > start) pieces.emplace_back(text.substr(static_cast<size_t>(start)));
  return pieces;
}

std::string to_lower_full(std::string_view text) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale applies no language-specific tailoring. toLower changes u in place and returns
  // it.
  return to_utf8(u.toLower(icu::Locale::getRoot()));
}

std::string to_upper_full(std::string_view text) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return to_utf8(u.toUpper(icu::Locale::getRoot()));
}

}  // namespace common
