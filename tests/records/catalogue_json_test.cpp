/*
 * Checks the JSON reading and writing of catalogue records: documents, groups, sections and
 * document pages. The readers take an already parsed nlohmann value in object form or positional
 * array form. They report the first failure in fixed wording such as "missing field", "invalid
 * type" and "invalid length". The writers emit every key in declaration order, with null for
 * absent values and for non-finite doubles. Round trips feed writer output back through the reader
 * and compare the rewritten text, while the match functions map exact key bytes to declaration
 * indexes.
 */
#include "core/records/catalogue_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// A complete document object with one member replaced (or removed when `value` is empty).
std::string document_with(const std::string& key, const std::string& value) {
  // All 21 members start valid, so any error in a case comes from the one changed key. An empty
  // key with an empty value erases nothing and leaves the object whole. A non-empty value is
  // itself parsed as JSON, so string values must be passed with their quotes.
  json doc = json::parse(R"({"id":"DOC-000001","group_id":null,"doc_type":null,"doc_number":null,
    "doc_date_from":null,"doc_date_to":null,"manufacturer":null,"material_name":null,"organization":null,
    "batch_number":null,"gost_tu":null,"sheet_number":null,"revision_number":null,"ocr_confidence":null,
    "ocr_raw":null,"status":"pending","page_count":1,"sort_order":0,"original_name":null,
    "created_at":"2026-01-01 00:00:00","updated_at":"2026-01-01 00:00:00"})");
  if (value.empty()) doc.erase(key);
  else if (!key.empty()) doc[key] = json::parse(value);
  // dump writes keys in nlohmann's sorted map order, not the order written above. The readers
  // therefore see keys sorted, which decides which of two wrong values is reported.
  return doc.dump();
}

// Only the six members a group needs are set, so doc_count, volume and folder_path keep their
// defaults unless a case adds them.
std::string group_with(const std::string& key, const std::string& value) {
  json group = json::parse(R"({"id":"M-000001","section_id":"3_Материалы","name":"Поставка","is_incoming":false,
    "created_at":"2026-01-01 00:00:00","updated_at":"2026-01-02 00:00:00"})");
  if (value.empty()) group.erase(key);
  else if (!key.empty()) group[key] = json::parse(value);
  return group.dump();
}

// Each helper turns a result into "OK" or its error text, so a case compares as one string.
std::string error_of_document(const std::string& text) {
  auto doc = records::document_from_value(json::parse(text));
  return doc ? "OK" : doc.error();
}
std::string error_of_group(const std::string& text) {
  auto group = records::group_from_value(json::parse(text));
  return group ? "OK" : group.error();
}

// Members that may be null may also be absent, while a missing required key is reported by name.
// Of several missing keys, the first in declaration order is named (page_count before created_at,
// though created_at sorts first). A wrong value is reported ahead of any missing key. Of two wrong
// values, the one whose key sorts first in the parsed object wins, so created_at beats status.
TEST(DocumentReader, ObjectFormErrors) {
  struct Case {
    std::string text;
    // The expected error text, or "OK" for a case that reads.
    const char* error;
  } cases[] = {
      {document_with("", ""), "OK"},
      {document_with("status", ""), "missing field `status`"},
      {R"({"status":"x","page_count":1,"sort_order":0,"created_at":"a","updated_at":"b"})", "missing field `id`"},
      {R"({"id":"x","status":"x","sort_order":0,"updated_at":"b"})", "missing field `page_count`"},
      {document_with("page_count", "2147483647"), "OK"},
      {document_with("page_count", "-1"), "OK"},
      {document_with("page_count", "2147483648"), "invalid value: integer `2147483648`, expected i32"},
      {document_with("sort_order", "-2147483649"), "invalid value: integer `-2147483649`, expected i32"},
      {document_with("page_count", "2.5"), "invalid type: floating point `2.5`, expected i32"},
      {document_with("page_count", "2.0"), "invalid type: floating point `2.0`, expected i32"},
      {document_with("page_count", "5e0"), "invalid type: floating point `5.0`, expected i32"},
      {document_with("page_count", R"("3")"), R"(invalid type: string "3", expected i32)"},
      {document_with("page_count", "null"), "invalid type: null, expected i32"},
      {document_with("group_id", "5"), "invalid type: integer `5`, expected a string"},
      {document_with("group_id", R"("")"), "OK"},
      {document_with("id", "null"), "invalid type: null, expected a string"},
      {document_with("ocr_confidence", "1"), "OK"},
      {document_with("ocr_confidence", R"("0.9")"), R"(invalid type: string "0.9", expected f64)"},
      {document_with("ocr_confidence", "[]"), "invalid type: sequence, expected f64"},
      {document_with("status", "{}"), "invalid type: map, expected a string"},
      // a wrong value beats a missing key, and of two wrong values the key sorting first wins
      {R"({"created_at":null,"status":5})", "invalid type: null, expected a string"},
      {R"({"status":true,"id":"x"})", "invalid type: boolean `true`, expected a string"},
      // keys are matched byte for byte; unknown ones are skipped unseen
      {document_with("pageCount", R"({"deep":[1,{"x":null}]})"), "OK"},
      {R"({"id":"x","status":"s","pageCount":1,"extra":[],"sort_order":0,"created_at":"a","updated_at":"b"})",
       "missing field `page_count`"},
      {R"({"Id":"x","status":"s","page_count":1,"sort_order":0,"created_at":"a","updated_at":"b"})",
       "missing field `id`"},
  };
  // Integer members take only integers within the 32-bit signed range. So 2.0 and 5e0 are refused
  // as floating point, with 5e0 reported as 5.0, and quoted or null numbers are type errors. The
  // float member accepts an integer, and an empty string counts as a present value. Keys differing
  // in case or spelling are ignored, so "Id" leaves id missing and "pageCount" leaves page_count
  // missing.
  for (const auto& c : cases) EXPECT_EQ(error_of_document(c.text), c.error) << c.text;
}

// Scalars and null are refused with "expected struct Document". An array must hold exactly 21
// elements in declaration order. A short array reports its length against 21, and a long one
// reports the surplus. Elements are read in order, so a wrong element type is reported before
// either length check, as "[5]" shows. Replacing the last bracket of nulls21 with ",1]" makes 22
// elements.
TEST(DocumentReader, ValueAndArrayFormErrors) {
  // A valid array: id first, positions 15 to 17 hold status, page_count and sort_order, and the
  // last two hold the timestamps. All other positions are null.
  std::string nulls21 =
      R"(["DOC-1",null,null,null,null,null,null,null,null,null,null,null,null,null,null,"s",1,2,null,"c","u"])";
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"null", "invalid type: null, expected struct Document"},
      {R"("doc")", R"(invalid type: string "doc", expected struct Document)"},
      {"7", "invalid type: integer `7`, expected struct Document"},
      {"true", "invalid type: boolean `true`, expected struct Document"},
      {nulls21, "OK"},
      {"[]", "invalid length 0, expected struct Document with 21 elements"},
      {R"(["DOC-1",null,null,null,null,null,null,null,null,null,null,null,null,null,null,"s",1,2,null,"c"])",
       "invalid length 20, expected struct Document with 21 elements"},
      {nulls21.substr(0, nulls21.size() - 1) + ",1]", "invalid length 22, expected fewer elements in array"},
      {R"([5])", "invalid type: integer `5`, expected a string"},
      // a type error inside the array is reported before the surplus
      {R"(["DOC-1",null,null,7,null,null,null,null,null,null,null,null,null,null,null,"s",1,2,null,"c","u",1,2])",
       "invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of_document(c.text), c.error) << c.text;
}

// Positions fill fields in declaration order. Index 3 is doc_number, 13 is ocr_confidence, 16 and
// 17 are page_count and sort_order, and 18 is original_name.
TEST(DocumentReader, ArrayFormReadsFieldsInDeclarationOrder) {
  auto doc = records::document_from_value(json::parse(
      R"(["DOC-1","G",null,"12",null,null,null,null,null,null,null,null,null,0.5,null,"s",3,-4,"a.pdf","c","u"])"));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->id, "DOC-1");
  EXPECT_EQ(doc->group_id, "G");
  EXPECT_EQ(doc->doc_number, "12");
  EXPECT_EQ(doc->ocr_confidence, 0.5);
  EXPECT_EQ(doc->page_count, 3);
  EXPECT_EQ(doc->sort_order, -4);
  EXPECT_EQ(doc->original_name, "a.pdf");
  EXPECT_EQ(doc->updated_at, "u");
}

// Holds text that needs escaping (quote, backslash, newline), non-ASCII text, an empty string and
// a negative sort_order. The other members stay unset, so writer and reader meet both present and
// absent fields.
records::Document full_document() {
  records::Document d;
  d.id = "DOC-000042";
  d.group_id = "M-000001";
  d.doc_type = "Паспорт";
  d.doc_number = "a\"b\\c\nd";
  // The empty string must survive the round trip as a present value, not turn into null.
  d.doc_date_from = "";
  d.manufacturer = "ООО «Завод»";
  d.ocr_confidence = 0.95;
  d.ocr_raw = "{\"x\":1}";
  d.status = "verified";
  d.page_count = 2;
  d.sort_order = -1;
  d.original_name = "скан.pdf";
  d.created_at = "2026-01-01 10:00:00";
  d.updated_at = "2026-01-02 11:00:00";
  return d;
}

// A bare document writes 0 for the integer members and null for every optional member. Keys come
// in declaration order, not sorted order.
TEST(DocumentWriter, WritesEveryKeyInOrderWithNullsAndEscapes) {
  records::Document bare;
  bare.id = "DOC-000001";
  bare.status = "pending";
  bare.created_at = "c";
  bare.updated_at = "u";
  EXPECT_EQ(
      records::document_to_json(bare),
      R"({"id":"DOC-000001","group_id":null,"doc_type":null,"doc_number":null,"doc_date_from":null,)"
      R"("doc_date_to":null,"manufacturer":null,"material_name":null,"organization":null,"batch_number":null,)"
      R"("gost_tu":null,"sheet_number":null,"revision_number":null,"ocr_confidence":null,"ocr_raw":null,)"
      R"("status":"pending","page_count":0,"sort_order":0,"original_name":null,"created_at":"c","updated_at":"u"})");

  auto text = records::document_to_json(full_document());
  EXPECT_NE(text.find(R"("doc_number":"a\"b\\c\nd")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("manufacturer":"ООО «Завод»")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("ocr_confidence":0.95,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("sort_order":-1,)"), std::string::npos) << text;

  struct Case {
    double confidence;
    // The text expected after the key, searched together with the following comma so a longer
    // number cannot match.
    const char* written;
  } floats[] = {{1.0, "1.0"},
                {0.95, "0.95"},
                {std::numeric_limits<double>::infinity(), "null"},
                {std::numeric_limits<double>::quiet_NaN(), "null"}};
  // A whole double keeps a fractional part ("1.0"), and infinity and NaN are written as null.
  for (const auto& c : floats) {
    bare.ocr_confidence = c.confidence;
    EXPECT_NE(records::document_to_json(bare).find(std::string(R"("ocr_confidence":)") + c.written + ","),
              std::string::npos)
        << c.written;
  }
}

// Writing, reading and writing again gives identical text for a default and a full document. An
// infinite confidence reads back as absent because it was written as null. The list writer gives
// "[]" when empty.
TEST(DocumentWriter, RoundTripsThroughTheReader) {
  for (const auto& doc : {records::Document{}, full_document()}) {
    auto back = records::document_from_value(json::parse(records::document_to_json(doc)));
    EXPECT_TRUE(back) << back.error();
    if (back) {
      EXPECT_EQ(records::document_to_json(*back), records::document_to_json(doc));
    }
  }
  auto full = records::document_from_value(json::parse(records::document_to_json(full_document())));
  EXPECT_EQ(full->doc_date_from, std::optional<std::string>(""));
  auto infinite = full_document();
  infinite.ocr_confidence = std::numeric_limits<double>::infinity();
  auto back = records::document_from_value(json::parse(records::document_to_json(infinite)));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->ocr_confidence.has_value());
  EXPECT_EQ(records::documents_to_json({}), "[]");
  EXPECT_EQ(records::documents_to_json({infinite, infinite}).front(), '[');
}

// match_document_field returns the declaration index of an exact key, so 0 for id and 20 for
// updated_at. Any other bytes give kDocumentFieldCount, including a case change, a trailing space
// or the empty key.
TEST(DocumentReader, MatchesKeysByteForByte) {
  EXPECT_EQ(records::match_document_field("id"), 0u);
  EXPECT_EQ(records::match_document_field("updated_at"), 20u);
  for (auto key : {"groupId", "Status", "page_count ", ""})
    EXPECT_EQ(records::match_document_field(key), records::kDocumentFieldCount) << key;
}

// is_incoming must be a real boolean, and neither 1 nor null passes. volume is an optional float
// that may be null. doc_count may be absent but not null, and must be an integer in the signed
// 64-bit range. 9223372036854775808 still parses as an unsigned integer and is refused as a value.
// 18446744073709551616 exceeds that, so nlohmann holds it as a float and it is refused as a type.
TEST(GroupReader, ObjectFormErrors) {
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {group_with("", ""), "OK"},
      {R"({"name":"x"})", "missing field `id`"},
      {group_with("is_incoming", ""), "missing field `is_incoming`"},
      {group_with("is_incoming", "1"), "invalid type: integer `1`, expected a boolean"},
      {group_with("is_incoming", "null"), "invalid type: null, expected a boolean"},
      {group_with("volume", R"("12")"), R"(invalid type: string "12", expected f64)"},
      {group_with("volume", "null"), "OK"},
      {group_with("doc_count", "null"), "invalid type: null, expected i64"},
      {group_with("doc_count", "2.5"), "invalid type: floating point `2.5`, expected i64"},
      {group_with("doc_count", "9223372036854775808"), "invalid value: integer `9223372036854775808`, expected i64"},
      {group_with("doc_count", "18446744073709551616"),
       "invalid type: floating point `1.8446744073709552e+19`, expected i64"},
      {group_with("doc_count", "-3"), "OK"},
      {group_with("name", "null"), "invalid type: null, expected a string"},
      {group_with("folder_path", "1"), "invalid type: integer `1`, expected a string"},
      // sectionId is not section_id
      {R"({"id":"M-1","sectionId":"3","name":"n","is_incoming":true,"created_at":"c","updated_at":"u"})",
       "missing field `section_id`"},
      // is_incoming sorts before volume; a wrong value is reported before a missing id
      {R"({"section_id":"s","name":"n","is_incoming":1,"volume":"x","created_at":"c","updated_at":"u","id":"i"})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"section_id":"s","name":"n","is_incoming":1,"created_at":"c","updated_at":"u"})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"volume":"x","name":5})", "invalid type: integer `5`, expected a string"},
      {"null", "invalid type: null, expected struct Group"},
      {R"("группа")", R"(invalid type: string "группа", expected struct Group)"},
  };
  // As with documents, a wrong value outranks a missing key, and the key sorting first wins. So
  // name's 5 is reported before volume's "x", and is_incoming's 1 before a missing id.
  for (const auto& c : cases) EXPECT_EQ(error_of_group(c.text), c.error) << c.text;
}

// Absent optional members default: doc_count to 0, and volume and folder_path to empty. The
// earlier is_incoming of 1 would fail, but the parsed object never keeps it, so the read succeeds.
TEST(GroupReader, DefaultsAndLastOfRepeatedKeys) {
  auto group = records::group_from_value(json::parse(group_with("", "")));
  ASSERT_TRUE(group);
  EXPECT_EQ(group->doc_count, 0);
  EXPECT_FALSE(group->volume);
  EXPECT_FALSE(group->folder_path);

  auto with_volume = records::group_from_value(json::parse(group_with("volume", "12")));
  ASSERT_TRUE(with_volume);
  EXPECT_EQ(with_volume->volume, 12.0);

  // The parsed object keeps the last of a repeated key.
  auto repeated = records::group_from_value(json::parse(
      R"({"id":"M-1","section_id":"s","name":"a","name":"b","is_incoming":1,"is_incoming":false,"created_at":"c","updated_at":"u"})"));
  ASSERT_TRUE(repeated) << repeated.error();
  EXPECT_EQ(repeated->name, "b");
  EXPECT_FALSE(repeated->is_incoming);
}

TEST(GroupReader, ArrayLengthsWithTheDefaultedCount) {
  // Builds n elements valid for their positions: index 3 is is_incoming false, 4 to 12 are null,
  // 13 is doc_count 5, and the rest are the string "t".
  auto array_of = [](int n) {
    json a = json::array();
    for (int i = 0; i < n; ++i)
      a.push_back(i == 3 ? json(false) : (i >= 4 && i <= 12) ? json(nullptr) : json(i == 13 ? json(5) : json("t")));
    return a;
  };
  // A short array reports the first missing position that has no default. doc_count at position 13
  // defaults, so 13 and 14 elements both report 14. In the array form every one of the 16
  // positions must still be present to read.
  struct Case {
    int elements;
    const char* error;
  } cases[] = {
      {0, "invalid length 0, expected struct Group with 16 elements"},
      {13, "invalid length 14, expected struct Group with 16 elements"},
      {14, "invalid length 14, expected struct Group with 16 elements"},
      {15, "invalid length 15, expected struct Group with 16 elements"},
      {16, "OK"},
      {17, "invalid length 17, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto group = records::group_from_value(array_of(c.elements));
    EXPECT_EQ(group ? "OK" : group.error(), c.error) << c.elements;
  }
  auto group = records::group_from_value(array_of(16));
  EXPECT_EQ(group->doc_count, 5);
}

// The group writer emits all 16 keys in declaration order, with nulls for absent members.
TEST(GroupWriter, WritesEveryKeyAndRoundTrips) {
  records::Group g;
  g.id = "M-000001";
  g.section_id = "3_Материалы";
  g.name = "a\"b\\c\n";
  g.created_at = "c";
  g.updated_at = "u";
  EXPECT_EQ(records::group_to_json(g),
            R"({"id":"M-000001","section_id":"3_Материалы","name":"a\"b\\c\n","is_incoming":false,"folder_path":null,)"
            R"("supplier":null,"note":null,"material_category":null,"material_subtype":null,"organization":null,)"
            R"("received_date":null,"volume":null,"unit":null,"doc_count":0,"created_at":"c","updated_at":"u"})");
  // A whole volume writes as "12.0", a fraction as "12.5", and NaN as null.
  for (double volume : {12.0, 12.5, std::nan("")}) {
    g.volume = volume;
    auto text = records::group_to_json(g);
    EXPECT_NE(text.find(std::isnan(volume) ? "\"volume\":null"
                        : volume == 12.0   ? "\"volume\":12.0"
                                           : "\"volume\":12.5"),
              std::string::npos);
  }
  // A negative count, an empty folder path and non-ASCII text must all survive the round trip
  // unchanged.
  g.volume = 3.25;
  g.doc_count = -7;
  g.is_incoming = true;
  g.folder_path = "";
  g.unit = "м³";
  auto back = records::group_from_value(json::parse(records::group_to_json(g)));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(records::group_to_json(*back), records::group_to_json(g));
  EXPECT_EQ(records::groups_to_json({}), "[]");
}

// doc_count's index 13 matches its position in the array form.
TEST(GroupReader, MatchesKeysByteForByte) {
  EXPECT_EQ(records::match_group_field("sectionId"), records::kGroupFieldCount);
  EXPECT_EQ(records::match_group_field("doc_count"), 13u);
}

TEST(SectionAndPageWriters, WriteEveryKey) {
  EXPECT_EQ(records::sections_to_json({{"3_Материалы", "Материалы", 3}}),
            R"([{"id":"3_Материалы","name":"Материалы","sort_order":3}])");
  // The positional initializer follows the order in which the keys are written, and leaves
  // file_size and rotation empty.
  records::DocumentPage page{"DOC-000001-p01", "DOC-000001", 1,  "a.pdf", "3_Материалы/M001/a.pdf", true,
                             std::nullopt,     std::nullopt, "c"};
  EXPECT_EQ(
      records::document_pages_to_json({page}),
      R"([{"id":"DOC-000001-p01","document_id":"DOC-000001","page_num":1,"filename":"a.pdf",)"
      R"("stored_path":"3_Материалы/M001/a.pdf","is_pdf":true,"file_size":null,"rotation":null,"created_at":"c"}])");
  // Zero and negative values are present, so they are written as numbers rather than null.
  page.file_size = 0;
  page.rotation = -90;
  EXPECT_NE(records::document_pages_to_json({page}).find(R"("file_size":0,"rotation":-90,)"), std::string::npos);
  EXPECT_EQ(records::sections_to_json({}), "[]");
  EXPECT_EQ(records::document_pages_to_json({}), "[]");
}

}  // namespace
