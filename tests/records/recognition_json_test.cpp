/*
 * Checks the readers and writers for page recognition, page metadata, document metadata and
 * preflight records. Each reader takes an nlohmann::json value in object form or positional-array
 * form and returns a common::Result. The tests compare the Result's error text word for word.
 * Writers produce stored text with keys in declaration order, or event values whose text has
 * sorted keys. The round-trip test at the end checks that both directions agree.
 */
#include "core/records/recognition_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/records/json_value_text.hpp"

using nlohmann::json;

namespace {

template <class R>
std::string outcome(const common::Result<R>& r) {
  // Folds a Result into one comparable string, "OK" on success and the error text otherwise, so a
  // case table needs only one expected column per input.
  return r ? "OK" : r.error();
}

// Only warnings is required, and it must be a sequence of strings, since null or a number inside
// fails. Integer 1 is accepted for the f64 confidence, but 90.0 is refused for the i32 rotation.
// 3000000000 is refused because it exceeds the i32 maximum of 2147483647. Unknown or differently
// cased keys such as pageRole and Page_Role are skipped.
TEST(PageMetadataReader, ObjectForm) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"warnings":[]})", "OK"},
      {R"({})", "missing field `warnings`"},
      {R"({"page_role":"main"})", "missing field `warnings`"},
      {R"({"warnings":null})", "invalid type: null, expected a sequence"},
      {R"({"warnings":["a",2]})", "invalid type: integer `2`, expected a string"},
      {R"({"warnings":[],"rotation":-90})", "OK"},
      {R"({"warnings":[],"rotation":90.0})", "invalid type: floating point `90.0`, expected i32"},
      {R"({"warnings":[],"rotation":3000000000})", "invalid value: integer `3000000000`, expected i32"},
      {R"({"warnings":[],"rotation":"90"})", R"(invalid type: string "90", expected i32)"},
      {R"({"warnings":[],"confidence":1})", "OK"},
      {R"({"warnings":[],"confidence":"0.9"})", R"(invalid type: string "0.9", expected f64)"},
      {R"({"warnings":[],"is_appendix":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"warnings":[],"is_continuation":"true"})", R"(invalid type: string "true", expected a boolean)"},
      {R"({"warnings":[],"pageRole":5,"Page_Role":[],"document_date":{"a":1}})", "OK"},
      {R"({"warnings":[],"rotation":"x","confidence":"y"})", R"(invalid type: string "y", expected f64)"},
      {R"({"rotation":1.5})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"warnings":[],"document_number":125})", "invalid type: integer `125`, expected a string"},
      {"null", "invalid type: null, expected struct PageMetadata"},
      {R"("page")", R"(invalid type: string "page", expected struct PageMetadata)"},
  };
  // nlohmann::json keeps object keys sorted, so the reader meets them alphabetically. With
  // rotation "x" and confidence "y", confidence comes first and its error is the one reported.
  // With {"rotation":1.5}, the type error wins over the missing warnings, because absence is
  // judged only after every present key.
  for (const auto& c : cases)
    EXPECT_EQ(outcome(records::page_metadata_from_value(json::parse(c.text))), c.error) << c.text;
}

TEST(PageMetadataReader, NullReadsLikeAbsentAndTextsStayExact) {
  // Nulls on optional fields read as absent. Texts are kept exactly, so "" stays an empty value
  // and " 12 " keeps its spaces. Duplicate warnings are not merged.
  auto read = records::page_metadata_from_value(json::parse(
      R"({"warnings":["w1","w1"],"page_role":"","document_number":" 12 ","is_appendix":null,"rotation":null,"confidence":1})"));
  // ASSERT stops the test here so the dereferences below never touch a failed Result.
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->page_role, std::optional<std::string>(""));
  EXPECT_EQ(read->document_number, std::optional<std::string>(" 12 "));
  EXPECT_FALSE(read->is_appendix);
  EXPECT_FALSE(read->rotation);
  EXPECT_EQ(read->confidence, 1.0);
  EXPECT_EQ(read->warnings, (std::vector<std::string>{"w1", "w1"}));
}

TEST(PageRecognitionReader, ObjectAndArrayForms) {
  // In object form, only the present fields are set; everything else must equal a
  // default-constructed PageRecognition.
  auto read = records::page_recognition_from_value(json::parse(R"({"document_number":"12","warnings":[]})"));
  ASSERT_TRUE(read);
  records::PageRecognition expected;
  expected.document_number = "12";
  EXPECT_EQ(*read, expected);

  // The positional form needs all 19 slots. Null is accepted for the optional ones, while index 18
  // (warnings) must be a sequence and index 16 is rotation.
  json positional = json::array();
  for (int i = 0; i < 19; ++i) positional.push_back(nullptr);
  positional[18] = json::array({"w"});
  positional[16] = 180;
  auto from_array = records::page_recognition_from_value(positional);
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(from_array->rotation, 180);
  // Setting warnings back to null shows that the positional form gives no default to the one
  // required field.
  positional[18] = nullptr;
  EXPECT_EQ(records::page_recognition_from_value(positional).error(), "invalid type: null, expected a sequence");
  // An empty array fails on length before any slot is read, and the message names the full count
  // of 19.
  EXPECT_EQ(records::page_recognition_from_value(json::array()).error(),
            "invalid length 0, expected struct PageRecognition with 19 elements");
}

TEST(RecognitionMatchers, KnowExactlyTheirKeys) {
  // Matchers return a field's declaration index, and the field count means no match. Matching is
  // case-sensitive, so Page_Role gives kPageRecognitionFieldCount.
  EXPECT_EQ(records::match_page_recognition_field("page_role"), 0u);
  EXPECT_EQ(records::match_page_recognition_field("warnings"), 18u);
  EXPECT_EQ(records::match_page_recognition_field("Page_Role"), records::kPageRecognitionFieldCount);
  EXPECT_EQ(records::match_page_metadata_field("confidence"), 17u);
  EXPECT_EQ(records::match_document_metadata_field("document_date"), 2u);
  // DocumentMetadata has 10 fields, so 10 here means page_role is not one of them.
  EXPECT_EQ(records::match_document_metadata_field("page_role"), 10u);
  EXPECT_EQ(records::match_document_preflight_metadata_field("manufacturer"), 6u);
  EXPECT_EQ(records::match_document_preflight_response_field("raw_response"), 7u);
  // The preflight response has 8 fields, so the camelCase rawResponse gets 8, meaning no match.
  // Only the snake_case key is recognised.
  EXPECT_EQ(records::match_document_preflight_response_field("rawResponse"), 8u);
}

TEST(DocumentMetadataReader, AllOptionalTexts) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{}", "OK"},
      {R"({"success":true,"usage":{"tokens":5}})", "OK"},
      {R"({"document_number":125})", "invalid type: integer `125`, expected a string"},
      {R"({"sheet_number":true,"customer":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"document_number":125,"document_number":"A-1"})", "OK"},
      {"null", "invalid type: null, expected struct DocumentMetadata"},
      {"[]", "invalid length 0, expected struct DocumentMetadata with 10 elements"},
      {"[null,null,null,null,null,null,null,null,null,null]", "OK"},
      {"[null,null,null,null,null,null,null,null,null,null,null]",
       "invalid length 11, expected fewer elements in array"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(records::document_metadata_from_value(json::parse(c.text))), c.error) << c.text;

  auto read = records::document_metadata_from_value(json::parse(
      R"({"sheet_number":null,"customer":"abc","Document_Type":"x","documentType":"y","document_number":1,"document_number":"A-1"})"));
  ASSERT_TRUE(read);
  records::DocumentMetadata expected;
  expected.customer = "abc";
  expected.document_number = "A-1";
  EXPECT_EQ(*read, expected);
}

TEST(PreflightReader, DefaultsShiftTheLengthError) {
  // Builds the 8-slot positional preflight response (classification, confidence, page_count, a
  // string, metadata, two sequences, raw text) and keeps only the first n slots.
  auto array_of = [](int n) {
    json a = json::array({"packet", 0.9, 3, "t", nullptr, json::array(), json::array({"r"}), "raw"});
    a.erase(a.begin() + n, a.end());
    return a;
  };
  struct Case {
    int elements;
    const char* error;
  } cases[] = {
      {0, "invalid length 0, expected struct DocumentPreflightResponse with 8 elements"},
      {4, "invalid length 4, expected struct DocumentPreflightResponse with 8 elements"},
      {5, "invalid length 7, expected struct DocumentPreflightResponse with 8 elements"},
      {6, "invalid length 7, expected struct DocumentPreflightResponse with 8 elements"},
      {7, "invalid length 7, expected struct DocumentPreflightResponse with 8 elements"},
      {8, "OK"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(records::document_preflight_response_from_value(array_of(c.elements))), c.error) << c.elements;

  auto first_null = array_of(8);
  // The first slot (classification) is a required string, so null fails. The second slot
  // (confidence) is optional, so null reads as absent.
  first_null[0] = nullptr;
  EXPECT_EQ(records::document_preflight_response_from_value(first_null).error(),
            "invalid type: null, expected a string");
  auto second_null = array_of(8);
  second_null[1] = nullptr;
  auto read = records::document_preflight_response_from_value(second_null);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->confidence);
  EXPECT_EQ(read->reason_codes, std::vector<std::string>{"r"});
  auto surplus = array_of(8);
  // A ninth element is refused with the surplus-length message, not silently dropped.
  surplus.push_back(1);
  EXPECT_EQ(records::document_preflight_response_from_value(surplus).error(),
            "invalid length 9, expected fewer elements in array");
}

TEST(PreflightReader, NestedMetadataInBothForms) {
  // In object form, unknown keys are skipped, and missing warnings and reason_codes default to
  // empty. Nested metadata is read as a DocumentPreflightMetadata, and Cyrillic text passes
  // through unchanged.
  auto read = records::document_preflight_response_from_value(json::parse(
      R"({"classification":"single_document","metadata":{"document_type":"Паспорт","manufacturer":"M"},"unknown":1})"));
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(read->metadata);
  EXPECT_EQ(read->metadata->document_type, "Паспорт");
  EXPECT_TRUE(read->warnings.empty());
  EXPECT_TRUE(read->reason_codes.empty());

  auto positional = records::document_preflight_response_from_value(json::parse(
      R"(["packet",null,null,null,[null,"N-1",null,null,null,null,null,null,null,null,null,null],[],[],null])"));
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(positional->metadata->document_number, "N-1");

  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"metadata":null})", "missing field `classification`"},
      {R"({"classification":"x","metadata":5})",
       "invalid type: integer `5`, expected struct DocumentPreflightMetadata"},
      {R"({"classification":"x","metadata":[]})",
       "invalid length 0, expected struct DocumentPreflightMetadata with 12 elements"},
      {R"({"classification":"x","metadata":{"gost_tu":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"classification":"x","page_count":2.0})", "invalid type: floating point `2.0`, expected i32"},
      {R"({"classification":"x","warnings":null})", "invalid type: null, expected a sequence"},
      {"true", "invalid type: boolean `true`, expected struct DocumentPreflightResponse"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(records::document_preflight_response_from_value(json::parse(c.text))), c.error) << c.text;

  // For null, the optional reader succeeds with an empty optional. The * unwraps the Result, and
  // EXPECT_FALSE checks that the optional is empty.
  EXPECT_FALSE(*records::optional_document_preflight_metadata_from_value(json(nullptr)));
}

// The sample covers an embedded quote, an empty gost_tu, Cyrillic text, duplicate warnings, both
// booleans and the lowest i32. That value is written as -2147483647 - 1 because the literal
// 2147483648 is not an int.
records::PageRecognition sample_recognition() {
  records::PageRecognition r;
  r.page_role = "main";
  r.document_type = "Сертификат";
  r.document_number = "a\"b";
  r.document_date_from = "2026-01-01";
  r.gost_tu = "";
  r.is_continuation = false;
  r.is_appendix = true;
  r.rotation = -2147483647 - 1;
  r.confidence = 0.87;
  r.warnings = {"w", "w", "Ёж"};
  return r;
}

TEST(PageRecognitionWriter, StoredTextInDeclarationOrder) {
  // A default record writes all 19 keys in declaration order. Absent values are written as null,
  // and warnings as [].
  EXPECT_EQ(records::serialize_page_recognition(records::PageRecognition{}),
            R"({"page_role":null,"document_type":null,"document_number":null,"document_date_from":null,)"
            R"("document_date_to":null,"material_name":null,"issuer_organization":null,"manufacturer":null,)"
            R"("customer":null,"batch_number":null,"gost_tu":null,"sheet_number":null,"revision_number":null,)"
            R"("page_number_hint":null,"is_continuation":null,"is_appendix":null,"rotation":null,"confidence":null,)"
            R"("warnings":[]})");
  auto text = records::serialize_page_recognition(sample_recognition());
  // In the sample, the lowest i32 is written in full, and 0.87 is written without extra digits.
  EXPECT_NE(text.find(R"("is_continuation":false,"is_appendix":true,"rotation":-2147483648,"confidence":0.87,)"
                      R"("warnings":["w","w","Ёж"]})"),
            std::string::npos)
      << text;
}

TEST(PageRecognitionWriter, EventValueHasSortedKeysAndNullForNonFinite) {
  // page_recognition_to_value gives a json object, and json_value_text prints its keys in sorted
  // order, so batch_number comes first and warnings last.
  EXPECT_EQ(records::json_value_text(records::page_recognition_to_value(records::PageRecognition{})),
            R"({"batch_number":null,"confidence":null,"customer":null,"document_date_from":null,)"
            R"("document_date_to":null,"document_number":null,"document_type":null,"gost_tu":null,)"
            R"("is_appendix":null,"is_continuation":null,"issuer_organization":null,"manufacturer":null,)"
            R"("material_name":null,"page_number_hint":null,"page_role":null,"revision_number":null,)"
            R"("rotation":null,"sheet_number":null,"warnings":[]})");
  auto nan = sample_recognition();
  // A NaN confidence has no JSON form and becomes null in the value.
  nan.confidence = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(records::page_recognition_to_value(nan)["confidence"].is_null());
  auto whole = sample_recognition();
  whole.confidence = 1.0;
  // A whole double keeps its fraction, so confidence 1.0 prints as 1.0, not 1, and stays a float
  // when read back.
  EXPECT_NE(records::json_value_text(records::page_recognition_to_value(whole)).find(R"("confidence":1.0,)"),
            std::string::npos);
}

TEST(RecognitionRecords, RoundTripThroughWritersAndReaders) {
  auto recognition = sample_recognition();
  // Three paths must rebuild an equal record: stored text parsed and then read,
  // page_recognition_from_json reading the text directly, and the in-memory value read back.
  auto stored = records::serialize_page_recognition(recognition);
  EXPECT_EQ(*records::page_recognition_from_value(json::parse(stored)), recognition);
  EXPECT_EQ(*records::page_recognition_from_json(stored), recognition);
  EXPECT_EQ(*records::page_recognition_from_value(records::page_recognition_to_value(recognition)), recognition);

  records::PageMetadata metadata;
  metadata.manufacturer = "M";
  metadata.rotation = 90;
  metadata.warnings = {"x"};
  // The other three writers append to a common::JsonWriter, and str() gives the text that is
  // parsed and read back for comparison.
  common::JsonWriter out;
  records::serialize_page_metadata(metadata, out);
  EXPECT_EQ(*records::page_metadata_from_value(json::parse(out.str())), metadata);

  records::DocumentMetadata document;
  document.document_date = "01.02.2026";
  common::JsonWriter out2;
  records::serialize_document_metadata(document, out2);
  EXPECT_EQ(*records::document_metadata_from_value(json::parse(out2.str())), document);

  records::DocumentPreflightResponse preflight;
  preflight.classification = "single_document";
  preflight.page_count = 4;
  preflight.metadata = records::DocumentPreflightMetadata{};
  preflight.metadata->batch_number = "B";
  preflight.reason_codes = {"same_number"};
  common::JsonWriter out3;
  records::serialize_document_preflight_response(preflight, out3);
  EXPECT_EQ(*records::document_preflight_response_from_value(json::parse(out3.str())), preflight);
}

}  // namespace
