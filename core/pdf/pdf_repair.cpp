/*
 * Repairs PDF bytes whose cross-reference pointers are broken, working on the raw text with
 * reverse searches so the newest sections win. rebuild_startxref_tail keeps the old startxref
 * offset when it parses and lies before the last "%%EOF". Otherwise it falls back to the last
 * standalone "xref" keyword, then to the last cross-reference stream header, and appends a fresh
 * tail. blank_dangling_prev follows the existing startxref to the newest trailer dictionary and
 * blanks a Prev entry that reaches past the end of the file. Both functions share the keyword
 * locators and the digit parser below.
 */
#include "core/pdf/pdf_repair.hpp"

#include <charconv>

namespace pdf {

namespace {

constexpr std::string_view kEof = "%%EOF";
constexpr std::string_view kStartxref = "startxref";

// The white space of the two Prev patterns: PDF white space and the byte 0.
bool is_space_or_nul(unsigned char c) { return c == 0 || is_pdf_space(c); }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Used to make sure "stream" is a whole keyword, so "streamX" is not taken for it.
bool is_word_byte(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// What may follow the Prev number: white space, the byte 0 and the PDF delimiters used here.
bool is_prev_delimiter(unsigned char c) {
  // Requiring one of these after the digits skips entries such as "/Prev 12abc" or "/Prev 12.5",
  // since '.' is not listed.
  switch (c) {
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '(':
    case ')':
    case '%': return true;
    default: return is_space_or_nul(c);
  }
}

// The last "startxref" that ends at or before `end`.
std::optional<size_t> last_startxref_before(std::string_view b, size_t end) {
  if (end < kStartxref.size()) return std::nullopt;
  // Searching from end minus the keyword length means the match also ends by `end`: with end 100,
  // a match may start at 91 at the latest.
  size_t s = b.rfind(kStartxref, end - kStartxref.size());
  if (s == std::string_view::npos) return std::nullopt;
  return s;
}

// The last "xref" standing alone between white space (or the ends), starting before `end`.
std::optional<size_t> last_standalone_xref(std::string_view b, size_t end) {
  if (end < 4) return std::nullopt;
  size_t from = end - 4;
  while (true) {
    size_t p = b.rfind("xref", from);
    if (p == std::string_view::npos) return std::nullopt;
    // The check before the keyword rejects the "xref" inside "startxref", where a 't' precedes it.
    bool before = p == 0 || is_pdf_space(static_cast<unsigned char>(b[p - 1]));
    bool after = p + 4 == b.size() || is_pdf_space(static_cast<unsigned char>(b[p + 4]));
    if (before && after) return p;
    if (p == 0) return std::nullopt;
    // Steps back past a rejected match; the p == 0 guard above keeps `from` from wrapping below
    // zero.
    from = p - 1;
  }
}

// Where the header "N G obj" of the last cross-reference stream object begins.
std::optional<size_t> last_xref_stream_object(std::string_view b, size_t end) {
  if (end < 4) return std::nullopt;
  size_t from = end - 4;
  while (true) {
    size_t p = b.rfind("XRef", from);
    if (p == std::string_view::npos) return std::nullopt;
    if (p >= 1 && b[p - 1] == '/') {
      size_t slash = p - 1;
      size_t window = slash >= 32 ? slash - 32 : 0;
      // "/XRef" counts only with "/Type" in the 32 bytes before its slash, as in "/Type /XRef".
      if (b.substr(window, slash - window).find("/Type") != std::string_view::npos) {
        // The nearest " obj" at or before the match is taken as that object's header.
        size_t obj = b.rfind(" obj", p);
        if (obj == std::string_view::npos) return std::nullopt;
        size_t i = obj;  // reading backward from the space before "obj"
        auto skip_space = [&] {
          while (i > 0 && is_pdf_space(static_cast<unsigned char>(b[i - 1]))) --i;
        };
        auto digits = [&] {
          size_t stop = i;
          while (i > 0 && is_digit(static_cast<unsigned char>(b[i - 1]))) --i;
          return stop - i;
        };
        // Reads backward over the generation and then the number: for "12 0 obj" it consumes "0",
        // the space and then "12", and returns the index of the '1'.
        skip_space();
        if (digits() == 0) return std::nullopt;
        skip_space();
        if (digits() == 0) return std::nullopt;
        return i;
      }
    }
    if (p == 0) return std::nullopt;
    from = p - 1;
  }
}

}  // namespace

bool is_pdf_space(unsigned char c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// Skips white space after the keyword and reads decimal digits: "startxref\n 1234" gives 1234. A
// value too large for 64 bits fails in from_chars and gives none.
std::optional<uint64_t> parse_startxref_offset(std::string_view b, size_t keyword_pos) {
  size_t i = keyword_pos + kStartxref.size();
  while (i < b.size() && is_pdf_space(static_cast<unsigned char>(b[i]))) ++i;
  if (i >= b.size()) return std::nullopt;
  size_t start = i;
  while (i < b.size() && is_digit(static_cast<unsigned char>(b[i]))) ++i;
  if (i == start) return std::nullopt;
  uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(b.data() + start, b.data() + i, value);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::optional<std::string> rebuild_startxref_tail(std::string_view b) {
  size_t eof = b.rfind(kEof);
  // Without a "%%EOF" the whole buffer counts as the end.
  if (eof == std::string_view::npos) eof = b.size();
  std::optional<size_t> startxref;
  std::optional<uint64_t> offset;
  size_t cut = eof;
  if (eof >= kStartxref.size()) {
    startxref = last_startxref_before(b, eof);
    if (startxref) {
      auto x = parse_startxref_offset(b, *startxref);
      // An offset at or past the EOF marker cannot point at a section and is dropped.
      if (x && *x < eof) offset = x;
      // The old tail is cut at its startxref even when its offset was unusable; without a
      // startxref the cut is at the marker.
      cut = *startxref;
    }
  }
  if (!offset) {
    if (auto p = last_standalone_xref(b, eof)) {
      offset = *p;
    } else if (auto q = last_xref_stream_object(b, eof)) {
      offset = *q;
    } else {
      return std::nullopt;
    }
  }
  std::string out(b.substr(0, cut));
  if (out.empty() || !is_pdf_space(static_cast<unsigned char>(out.back()))) out += '\n';
  // A cut at 5000 with offset 4200 ends the bytes with "startxref\n4200\n%%EOF\n".
  out += "startxref\n" + std::to_string(*offset) + "\n%%EOF\n";
  return out;
}

bool blank_dangling_prev(std::string& bytes) {
  std::string_view b = bytes;
  // Fewer than 5 bytes cannot hold "%%EOF".
  if (b.size() < 5) return false;
  size_t eof = b.rfind(kEof);
  if (eof == std::string_view::npos || eof < kStartxref.size()) return false;
  auto s = last_startxref_before(b, eof);
  if (!s) return false;
  auto x = parse_startxref_offset(b, *s);
  // The section runs from the offset to the startxref keyword, so an offset past the keyword
  // leaves nothing to read.
  if (!x || *x > *s) return false;

  // The region that holds the newest trailer dictionary.
  size_t begin = 0, end = 0;
  std::string_view section = b.substr(*x, *s - *x);
  if (section.size() >= 4 && section.starts_with("xref")) {
    size_t t = section.rfind("trailer");
    if (t == std::string_view::npos) return false;
    // Skips the 7 bytes of "trailer"; the dictionary then runs up to startxref.
    begin = *x + t + 7;
    end = *s;
  } else {
    // A cross-reference stream: its dictionary, up to the ">>" before "stream".
    std::optional<size_t> close;
    // A ">>" that belongs to a nested dictionary is passed over; the first one followed by the
    // "stream" keyword closes the stream's dictionary.
    for (size_t p = section.find(">>"); p != std::string_view::npos; p = section.find(">>", p + 1)) {
      size_t i = p + 2;
      while (i < section.size() && is_space_or_nul(static_cast<unsigned char>(section[i]))) ++i;
      if (section.substr(i, 6) == "stream" &&
          (i + 6 == section.size() || !is_word_byte(static_cast<unsigned char>(section[i + 6])))) {
        close = p;
        break;
      }
    }
    if (!close) return false;
    begin = *x;
    end = *x + *close + 2;
  }

  std::string_view region = b.substr(begin, end - begin);
  for (size_t p = region.find("/Prev"); p != std::string_view::npos; p = region.find("/Prev", p + 1)) {
    size_t i = p + 5;
    size_t spaces = i;
    while (i < region.size() && is_space_or_nul(static_cast<unsigned char>(region[i]))) ++i;
    // At least one white-space byte must follow "/Prev", so "/Prev123" and "/Prev/X" are skipped.
    if (i == spaces) continue;
    size_t number = i;
    if (i < region.size() && (region[i] == '+' || region[i] == '-')) ++i;
    size_t digits = i;
    while (i < region.size() && is_digit(static_cast<unsigned char>(region[i]))) ++i;
    if (i == digits || i >= region.size() || !is_prev_delimiter(static_cast<unsigned char>(region[i]))) continue;
    const char* first = region.data() + number;
    // from_chars rejects a leading '+', so it is stepped over; '-' is left for from_chars to
    // parse.
    if (*first == '+') ++first;
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(first, region.data() + i, value);
    if (ec != std::errc() || ptr != region.data() + i) return false;
    // Only a Prev at or past the end of the file (a negative one reads as huge) is repaired.
    if (static_cast<uint64_t>(value) < bytes.size()) return false;
    // Spaces replace everything from '/' through the last digit, so the file length and every byte
    // offset stay the same.
    for (size_t k = begin + p; k < begin + i; ++k) bytes[k] = ' ';
    return true;
  }
  return false;
}

}  // namespace pdf
