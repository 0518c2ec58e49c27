// Byte-level repairs: the rebuilt startxref tail and the blanked dangling Prev.
#include <gtest/gtest.h>

#include "core/pdf/pdf_repair.hpp"

namespace {

using pdf::blank_dangling_prev;
using pdf::parse_startxref_offset;
using pdf::rebuild_startxref_tail;

// Whitespace (space, tab, CR, LF, FF) before the digits is skipped, and the digits stop at the
// first non-digit ("12ab" gives 12). Text without digits, or with a sign, gives nullopt, as does a
// value above 2^64−1. Each call passes 0, where the keyword begins.
TEST(ParseStartxrefOffset, ReadsTheNumberAfterTheKeyword) {
  struct Case {
    std::string bytes;
    std::optional<uint64_t> expected;
  };
  const Case cases[] = {
      {"startxref\n1234\n%%EOF", 1234},
      {"startxref \t\r\n\f42", 42},
      {"startxref 12ab", 12},
      {"startxref", std::nullopt},
      {"startxref   ", std::nullopt},
      {"startxref x1", std::nullopt},
      {"startxref -5", std::nullopt},
      {"startxref 18446744073709551615", 18446744073709551615ull},
      {"startxref 18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_startxref_offset(c.bytes, 0), c.expected) << c.bytes;
}

// 9 lies inside the file, so it is kept; the "garbage" after %%EOF is cut, and a newline ends the
// tail.
TEST(RebuildStartxrefTail, KeepsAUsableOffsetAndDropsWhatFollows) {
  std::string b = "%PDF-1.4\nxref\ntrailer<<>>\nstartxref\n9\n%%EOF\ngarbage";
  EXPECT_EQ(rebuild_startxref_tail(b), "%PDF-1.4\nxref\ntrailer<<>>\nstartxref\n9\n%%EOF\n");
}

TEST(RebuildStartxrefTail, ReplacesAnOffsetPastTheEndByTheLastStandaloneXref) {
  std::string b = "%PDF-1.4\nxref\n0 1\nxref\ntrailer<<>>\nstartxref\n99999\n%%EOF\n";
  // The second "xref" (at 18) is the last standalone one; "startxref" never counts.
  EXPECT_EQ(rebuild_startxref_tail(b), "%PDF-1.4\nxref\n0 1\nxref\ntrailer<<>>\nstartxref\n18\n%%EOF\n");
}

// With no standalone "xref" at all, the offset falls back to the object holding /Type /XRef:
// "%PDF-1.5\n" (9 bytes) plus "1 0 obj<<>>endobj\n" (18 bytes) puts "12 0 obj" at 27.
TEST(RebuildStartxrefTail, FallsBackToTheLastCrossReferenceStreamObject) {
  std::string b =
      "%PDF-1.5\n1 0 obj<<>>endobj\n12 0 obj\n<< /Type /XRef /Size 3 >>stream\nendstream\nendobj\nstartxref\n7777\n%%EOF";
  auto out = rebuild_startxref_tail(b);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->ends_with("endobj\nstartxref\n27\n%%EOF\n")) << *out;
  EXPECT_EQ(b.substr(27, 8), "12 0 obj");
}

// "%PDF\n" is 5 bytes, so the xref stands at 5; the result is the same whether or not the input
// already ends in a newline.
TEST(RebuildStartxrefTail, AppendsATailWhenThereIsNone) {
  EXPECT_EQ(rebuild_startxref_tail("%PDF\nxref\n0 1"), "%PDF\nxref\n0 1\nstartxref\n5\n%%EOF\n");
  EXPECT_EQ(rebuild_startxref_tail("%PDF\nxref\n0 1\n"), "%PDF\nxref\n0 1\nstartxref\n5\n%%EOF\n");
}

TEST(RebuildStartxrefTail, GivesNothingWithoutAnyCrossReference) {
  EXPECT_EQ(rebuild_startxref_tail("%PDF-1.4\nstartxref\n500\n%%EOF"), std::nullopt);
  EXPECT_EQ(rebuild_startxref_tail(""), std::nullopt);
  // An "XRef" without "/Type" before it is passed over.
  EXPECT_EQ(rebuild_startxref_tail("1 0 obj << /Name /XRef >>"), std::nullopt);
}

// A file whose newest trailer (table or stream) carries the given Prev text.
std::string with_table_prev(const std::string& prev_text) {
  // The header and 200 bytes of padding put the section at 9 + 200 + 1 = 210, so that small Prev
  // values such as 20 or 9 fall inside the file and large ones fall past its end.
  std::string body = "%PDF-1.4\n" + std::string(200, '%') + "\n";
  size_t x = body.size();
  return body + "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 " + prev_text + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(x) + "\n%%EOF\n";
}

std::string with_stream_prev(const std::string& prev_text) {
  std::string body = "%PDF-1.5\n" + std::string(200, '%') + "\n";
  size_t x = body.size();
  // The stream data "abc" is only filler; the repair looks at the dictionary and its Prev.
  return body + "5 0 obj\n<< /Type /XRef " + prev_text + ">>\nstream\nabc\nendstream\nendobj\nstartxref\n" +
         std::to_string(x) + "\n%%EOF\n";
}

TEST(BlankDanglingPrev, BlanksOnlyAPrevOutsideTheFile) {
  struct Case {
    std::string name;
    std::string bytes;
    bool repaired;
    std::string blanked;  // the bytes that must turn into spaces
  };
  // A Prev is blanked only when it is a bare number outside the file (past the end, negative, or
  // signed +999999); "5 0 R" and offsets inside the file are left alone. The blanked text ends
  // with the number, even when a delimiter such as "/Size" follows right after it.
  const Case cases[] = {
      {"table, past the end", with_table_prev("/Prev 999999999"), true, "/Prev 999999999"},
      {"table, negative", with_table_prev("/Prev -1"), true, "/Prev -1"},
      {"table, with sign", with_table_prev("/Prev +999999"), true, "/Prev +999999"},
      {"table, inside the file", with_table_prev("/Prev 20"), false, ""},
      {"table, no Prev", with_table_prev(""), false, ""},
      {"table, not a number", with_table_prev("/Prev 5 0 R"), false, ""},
      {"stream, past the end", with_stream_prev("/Prev 999999999"), true, "/Prev 999999999"},
      {"stream, delimiter right after", with_stream_prev("/Prev 77777/Size 3"), true, "/Prev 77777"},
      {"stream, inside the file", with_stream_prev("/Prev 9 "), false, ""},
  };
  for (const auto& c : cases) {
    std::string bytes = c.bytes;
    EXPECT_EQ(blank_dangling_prev(bytes), c.repaired) << c.name;
    // The length never changes, so a repair cannot move any offset recorded in the file.
    EXPECT_EQ(bytes.size(), c.bytes.size()) << c.name;
    if (c.repaired) {
      size_t at = c.bytes.find(c.blanked);
      EXPECT_EQ(bytes.substr(at, c.blanked.size()), std::string(c.blanked.size(), ' ')) << c.name;
      EXPECT_EQ(bytes.substr(0, at), c.bytes.substr(0, at)) << c.name;
      EXPECT_EQ(bytes.substr(at + c.blanked.size()), c.bytes.substr(at + c.blanked.size())) << c.name;
    } else {
      EXPECT_EQ(bytes, c.bytes) << c.name;
    }
  }
}

TEST(BlankDanglingPrev, RefusesFilesWithoutAUsableTail) {
  // Each file lacks part of a usable tail (no %%EOF, no startxref, a start offset past the
  // keyword, or a section at 9 without a trailer), so no Prev is blanked and the bytes come back
  // unchanged.
  const std::string cases[] = {
      "",
      "%PDF-1.4\nxref\ntrailer<< /Prev 99999 >>\n",                        // no %%EOF
      "%PDF-1.4\nxref\ntrailer<< /Prev 99999 >>\n%%EOF",                   // no startxref
      "%PDF-1.4\nxref\ntrailer<< /Prev 99999 >>\nstartxref\n9999\n%%EOF",  // start after startxref
      "%PDF-1.4\nxref\n<< /Prev 99999 >>\nstartxref\n9\n%%EOF",            // table without trailer
  };
  for (const auto& c : cases) {
    std::string bytes = c;
    EXPECT_FALSE(blank_dangling_prev(bytes)) << c;
    EXPECT_EQ(bytes, c);
  }
}

}  // namespace
