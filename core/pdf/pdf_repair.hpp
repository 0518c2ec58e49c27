#pragma once
// Byte-level repairs of a PDF whose cross-reference chain is broken. Pure functions over the
// file's bytes; loading lives in pdf_document.hpp.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pdf {

// The bytes PDF treats as white space here: tab, line feed, form feed, carriage return, space.
bool is_pdf_space(unsigned char c);

// The number after the "startxref" keyword that starts at `keyword_pos`.
std::optional<uint64_t> parse_startxref_offset(std::string_view bytes, size_t keyword_pos);

// A new "startxref … %%EOF" tail pointing at the newest cross-reference section; none when no
// offset can be found.
std::optional<std::string> rebuild_startxref_tail(std::string_view bytes);

// Blanks out, in place and with spaces, a "/Prev" of the newest trailer that points at or past
// the end of the file (or is negative). False when there is no such entry.
bool blank_dangling_prev(std::string& bytes);

}  // namespace pdf
