/*
 * Checks reading a stored page-recognition record straight from text. Because the reader scans raw
 * text, its errors carry a line and column. Surrounding whitespace is allowed, and malformed text
 * is refused even inside members that are otherwise skipped. A record is an object that must
 * contain warnings, or a 19-element array. Repeated known keys, trailing characters and
 * out-of-range numbers are refused, and damaged inputs must give an error result instead of
 * throwing.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/records/recognition_json.hpp"

namespace {

// Turns the result into "OK" or its error text.
std::string outcome(std::string_view text) {
  auto read = records::page_recognition_from_json(text);
  return read ? "OK" : read.error();
}

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// These texts are accepted: whitespace or CRLF around the record, and unknown keys even when
// repeated, nested or differing only in case like Page_Role. So are null and empty-string values,
// the 32-bit rotation limits and an integer confidence. The array case is 18 nulls followed by the
// warnings array.
TEST(StoredRecognition, AcceptsWhatTheStoreWrites) {
  struct Case {
    std::string text;
  } cases[] = {
      {R"({"warnings":[]})"},
      {"{\"warnings\":[]}\r\n"},
      {" \t\n{\"warnings\":[]} "},
      {R"({"x":1,"x":{"a":[1,{"b":null}]},"warnings":[],"Page_Role":"y"})"},
      {R"({"page_role":null,"gost_tu":"","rotation":-2147483648,"warnings":[]})"},
      {R"({"rotation":2147483647,"confidence":1,"warnings":["a","a"]})"},
      {R"([null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,[]])"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), "OK") << c.text;

  // Repeated warnings are kept, and an empty page_role stays present rather than null.
  auto read = records::page_recognition_from_json(R"({"confidence":1,"page_role":"","warnings":["a","a"]})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->confidence, 1.0);
  EXPECT_EQ(read->page_role, std::optional<std::string>(""));
  EXPECT_EQ(read->warnings, (std::vector<std::string>{"a", "a"}));
  // An object holding only an empty warnings list equals a default record.
  EXPECT_EQ(*records::page_recognition_from_json(R"({"warnings":[]})"), records::PageRecognition{});
}

// Columns count from 1 at the first character. For "{}" the missing field is found at the closing
// brace, column 2. The duplicate warnings key ends with its closing quote at column 25, and the x
// after the record sits at column 16. A leading byte order mark is not whitespace, so it is
// refused as an unexpected value.
TEST(StoredRecognition, RefusesWithPositionedErrors) {
  struct Case {
    std::string text;
    const char* error;  // full text, or its start when it ends with "…"
  } cases[] = {
      {"{}", "missing field `warnings` at line 1 column 2"},
      {R"({"warnings":[],"warnings":[]})", "duplicate field `warnings` at line 1 column 25"},
      {R"({"page_role":"a","page_role":"a","warnings":[]})", "duplicate field `page_role`…"},
      {R"({"warnings":[]}x)", "trailing characters at line 1 column 16"},
      {"{\"warnings\":[]}\n\n  ]", "trailing characters at line 3 column 3"},
      {"{\"warnings\":[]}\xC2\xA0", "trailing characters…"},
      {"\xEF\xBB\xBF{\"warnings\":[]}", "expected value…"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value…"},
      {"null", "invalid type: null, expected struct PageRecognition…"},
      {R"("text")", R"(invalid type: string "text", expected struct PageRecognition…)"},
      {"5", "invalid type: integer `5`, expected struct PageRecognition…"},
      {"[]", "invalid length 0, expected struct PageRecognition with 19 elements at line 1 column 2"},
      {R"([null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,[],null])",
       "trailing characters…"},
      {R"({"document_number":12,"warnings":[]})", "invalid type: integer `12`, expected a string…"},
      {R"({"rotation":2147483648,"warnings":[]})", "invalid value: integer `2147483648`, expected i32…"},
      {R"({"rotation":90.0,"warnings":[]})", "invalid type: floating point `90.0`, expected i32…"},
      {R"({"rotation":9e1,"warnings":[]})", "invalid type: floating point `90.0`, expected i32…"},
      {R"({"confidence":1e400,"warnings":[]})", "number out of range…"},
      {R"({"warnings":null})", "invalid type: null, expected a sequence…"},
      {R"({"warnings":[1]})", "invalid type: integer `1`, expected a string…"},
      {R"({"is_appendix":0,"warnings":[]})", "invalid type: integer `0`, expected a boolean…"},
      // malformed text anywhere, skipped members included
      {R"({"warnings":[])", "…"},
      {R"({"warnings":["a])", "…"},
      {R"({"x":"\q","warnings":[]})", "…"},
      {R"({"x":"\ud800","warnings":[]})", "…"},
      {"{\"x\":\"a\tb\",\"warnings\":[]}", "…"},
      {R"({"x" 1,"warnings":[]})", "…"},
      {R"({"x":1 "warnings":[]})", "…"},
      {R"({"warnings":[],})", "…"},
      {R"({"x":01,"warnings":[]})", "…"},
      {R"({"x":nul,"warnings":[]})", "…"},
      {R"({"x":True,"warnings":[]})", "…"},
      {"{\"x\":\"\xFF\",\"warnings\":[]}", "…"},
  };
  // Every case must fail and must name a position. An expected text ending in the ellipsis is
  // compared as a prefix, otherwise exactly. A lone ellipsis leaves an empty prefix, so only the
  // position is checked.
  for (const auto& c : cases) {
    std::string expected = c.error;
    std::string got = outcome(c.text);
    EXPECT_NE(got, "OK") << c.text;
    EXPECT_NE(got.find(" at line "), std::string::npos) << c.text << " -> " << got;
    const std::string ellipsis = "…";
    if (expected.size() >= ellipsis.size() &&
        expected.compare(expected.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0)
      EXPECT_TRUE(starts_with(got, expected.substr(0, expected.size() - ellipsis.size()))) << c.text << " -> " << got;
    else EXPECT_EQ(got, expected) << c.text;
  }
}

// The reader checks values as it meets them in one pass over the text. So whichever fault comes
// first in the text decides the message.
TEST(StoredRecognition, FirstFailureInTextOrderWins) {
  // Text order, not key order: rotation comes first in the text although confidence sorts first.
  EXPECT_TRUE(starts_with(outcome(R"({"rotation":"r","confidence":"c","warnings":[]})"),
                          R"(invalid type: string "r", expected i32)"));
  // A bad value is reported before malformed text further on.
  EXPECT_TRUE(starts_with(outcome(R"({"rotation":"r", oops)"), R"(invalid type: string "r", expected i32)"));
}

}  // namespace

namespace {

// Damaged stored texts (cut short, bytes replaced) must give a record or one error text, never
// an exception or a crash.
TEST(StoredRecognition, DamagedTextsNeverThrow) {
  const std::string good =
      R"({"page_role":"main","document_type":"Паспорт","x":{"y":[1,2.5,{"z":null}]},"rotation":90,)"
      R"("confidence":0.5,"is_appendix":false,"warnings":["a","б"]})";
  // The replacements cover JSON punctuation, number and literal starters, a space, NUL and a byte
  // invalid in UTF-8, so the edits reach many parsing paths.
  const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',', ':', '0', 'e', '-', 'n', ' ', '\x00', '\xff'};
  // A fixed seed makes every run try the same damaged texts, so a failure reproduces.
  unsigned state = 12345;
  auto next = [&state] { return state = state * 1103515245u + 12345u; };
  // Every prefix of the good text, from empty to whole, must read without throwing.
  for (std::size_t cut = 0; cut <= good.size(); ++cut)
    EXPECT_NO_THROW(records::page_recognition_from_json(good.substr(0, cut)));
  for (int round = 0; round < 5000; ++round) {
    std::string text = good;
    // Three bytes per round are overwritten at pseudo-random positions, and the same position may
    // be hit more than once.
    for (int k = 0; k < 3; ++k) text[next() % text.size()] = replacements[next() % sizeof replacements];
    common::Result<records::PageRecognition> read;
    EXPECT_NO_THROW(read = records::page_recognition_from_json(text)) << text;
    // A refused text must still carry non-empty error text.
    if (!read) {
      EXPECT_FALSE(read.error().empty());
    }
  }
}

}  // namespace
