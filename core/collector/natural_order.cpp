/*
 * Orders file paths in natural order. order_key reduces a path to its part below the folder,
 * joined by backslashes. logical_compare compares keys with digit runs by numeric value and other
 * code points case-folded. tie_break_before settles keys that logical_compare calls equal, using
 * ASCII case folding, leading-zero counts and length. natural_key_before and natural_path_order
 * chain these steps.
 */
#include "core/collector/natural_order.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/text.hpp"

namespace collector {

namespace {

bool ascii_digit(UChar32 c) { return c >= '0' && c <= '9'; }

UChar32 next_code_point(std::string_view s, size_t& i) {
  UChar32 c;
  int32_t at = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), at, static_cast<int32_t>(s.size()), c);
  i = static_cast<size_t>(at);
  // U8_NEXT gives a negative value for invalid UTF-8 and still advances past it, so bad bytes
  // compare as U+FFFD.
  return c < 0 ? 0xFFFD : c;
}

// The run of ASCII digits starting at i, leading zeros set aside (a run of zeros keeps one "0").
struct DigitRun {
  std::string_view significant;
  size_t end;
};

// For "007b" from 0, the run ends at 3 and `first` stops at 2, so the value is "7". For "000",
// `first` stops at the last zero, giving "0".
DigitRun digit_run(std::string_view s, size_t i) {
  size_t end = i;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  size_t first = i;
  while (first + 1 < end && s[first] == '0') ++first;
  return {s.substr(first, end - first), end};
}

int compare_values(std::string_view a, std::string_view b) {
  // With no leading zeros, the longer run is the larger number, so "12" beats "9" without any
  // conversion that could overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int logical_compare(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (ascii_digit(static_cast<unsigned char>(a[i])) && ascii_digit(static_cast<unsigned char>(b[j]))) {
      DigitRun ra = digit_run(a, i), rb = digit_run(b, j);
      // Equal values step past both runs, so "file007" and "file7" are equal here and left to the
      // tie-break.
      if (int c = compare_values(ra.significant, rb.significant)) return c;
      i = ra.end;
      j = rb.end;
      continue;
    }
    // Case folding maps 'A' to 'a' (97), so "_x" ('_' is 95) sorts before "Ax".
    UChar32 ca = u_foldCase(next_code_point(a, i), U_FOLD_CASE_DEFAULT);
    UChar32 cb = u_foldCase(next_code_point(b, j), U_FOLD_CASE_DEFAULT);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  bool a_done = i >= a.size(), b_done = j >= b.size();
  if (a_done && b_done) return 0;
  // When one key is a prefix of the other, the shorter one sorts first, as "ab" before "ab1".
  return a_done ? -1 : 1;
}

bool tie_break_before(std::string_view a, std::string_view b) {
  // An empty key sorts first; two empty keys are not before each other.
  if (a.empty() || b.empty()) return a.size() < b.size();
  // Folds only ASCII letters; other bytes, including those of UTF-8 sequences, compare raw.
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
    if (ascii_digit(x) && ascii_digit(y)) {
      DigitRun ra = digit_run(a, i), rb = digit_run(b, j);
      if (int c = compare_values(ra.significant, rb.significant)) return c < 0;
      size_t la = ra.end - i, lb = rb.end - j;
      // Same value, fewer digits: "file7" before "file007".
      if (la != lb) return la < lb;  // equal values: fewer leading zeros first
      i = ra.end;
      j = rb.end;
      continue;
    }
    x = fold(x);
    y = fold(y);
    if (x != y) return x < y;
    ++i;
    ++j;
  }
  return a.size() < b.size();
}

std::string order_key(const std::filesystem::path& folder, const std::filesystem::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  // Strips the leading components shared with the folder; a path not below it keeps its unmatched
  // components.
  while (f != folder.end() && p != path.end() && *f == *p) {
    ++f;
    ++p;
  }
  // A folder given with a trailing separator ends in an empty component that the file's path
  // does not repeat.
  std::string key;
  for (; p != path.end(); ++p) {
    if (p->empty()) continue;
    if (!key.empty()) key += '\\';
    key += common::lossy_utf8(p->native());
  }
  return key;
}

bool natural_key_before(std::string_view a, std::string_view b) {
  // The tie-break runs only when logical_compare returns 0.
  if (int c = logical_compare(a, b)) return c < 0;
  return tie_break_before(a, b);
}

bool natural_path_order(const std::filesystem::path& folder, const std::filesystem::path& a,
                        const std::filesystem::path& b) {
  return natural_key_before(order_key(folder, a), order_key(folder, b));
}

}  // namespace collector
