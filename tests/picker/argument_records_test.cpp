/*
 * Tests the readers that turn a JSON argument into SaveCell, SavePeopleData, SaveActFieldsPayload
 * or CollectBuildArgs. Each reader takes either an object with named fields, ignoring extra keys,
 * or an array giving the fields in declaration order. It refuses anything else with an error whose
 * exact text is compared. refusal reduces a result to accepted or that text, so one table holds
 * every case.
 */
#include "picker/argument_records.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Read must return something that tests true on success and gives error() text otherwise. The text
// is parsed here, so every table entry must be valid JSON.
template <class Read>
std::string refusal(Read read, const char* text) {
  auto r = read(json::parse(text));
  return r ? "accepted" : r.error();
}

// Missing fields are reported in declaration order. A type error names the first bad value in the
// parsed object's key order, which nlohmann::json keeps sorted, so {sheet:5, cell:7} reports
// cell's 7. Arrays are read by position: a short one fails naming the needed count, a long one
// fails too, and an element's type is checked before the length. An object may omit output and a
// three-element array may give it as null, yet duplex must be a real boolean.
TEST(ArgumentRecords, Refusals) {
  struct Case {
    const char* record;
    const char* value;
    std::string reason;
  } cases[] = {
      {"SaveCell", R"({"sheet":"","cell":"","text":""})", "accepted"},
      {"SaveCell", R"({"sheet":"S","cell":"A1"})", "missing field `text`"},
      {"SaveCell", R"({"cell":"A1"})", "missing field `sheet`"},
      {"SaveCell", R"({"sheet":5,"cell":7,"text":"x"})", "invalid type: integer `7`, expected a string"},
      {"SaveCell", R"({"sheet":"S","cell":"A1","text":"x","more":1})", "accepted"},
      {"SaveCell", R"(["S","A1","x"])", "accepted"},
      {"SaveCell", R"(["S","A1"])", "invalid length 2, expected struct SaveCell with 3 elements"},
      {"SaveCell", R"(["S","A1","x","y"])", "invalid length 4, expected fewer elements in array"},
      {"SaveCell", R"([5,"A1"])", "invalid type: integer `5`, expected a string"},
      {"SaveCell", R"("S!A1")", "invalid type: string \"S!A1\", expected struct SaveCell"},
      {"SaveCell", "null", "invalid type: null, expected struct SaveCell"},
      {"SaveCell", "2.5", "invalid type: floating point `2.5`, expected struct SaveCell"},
      {"SavePeopleData", R"({"slots":{}})", "accepted"},
      {"SavePeopleData", R"({"slots":{"Подрядчик":{"sheet":"S","cell":"A1"}}})", "missing field `text`"},
      {"SavePeopleData", R"({"slots":[]})", "invalid type: sequence, expected a map"},
      {"SavePeopleData", R"({"slots":{"a":["S","A","t"],"b":true}})",
       "invalid type: boolean `true`, expected struct SaveCell"},
      {"SavePeopleData", R"({})", "missing field `slots`"},
      {"SavePeopleData", "[]", "invalid length 0, expected struct SavePeopleData with 1 element"},
      {"SavePeopleData", R"([{}])", "accepted"},
      {"SaveActFieldsPayload", R"({"sheet":"S","cells":{"A1":"x","B2":3}})",
       "invalid type: integer `3`, expected a string"},
      {"SaveActFieldsPayload", R"({"cells":{}})", "missing field `sheet`"},
      {"SaveActFieldsPayload", R"({"sheet":"S"})", "missing field `cells`"},
      {"SaveActFieldsPayload", "[]", "invalid length 0, expected struct SaveActFieldsPayload with 2 elements"},
      {"SaveActFieldsPayload", "null", "invalid type: null, expected struct SaveActFieldsPayload"},
      {"CollectBuildArgs", R"({"folder":"/f","duplex":false})", "accepted"},
      {"CollectBuildArgs", R"({"folder":"/f","duplex":true,"output":null})", "accepted"},
      {"CollectBuildArgs", R"({"folder":"/f","duplex":1})", "invalid type: integer `1`, expected a boolean"},
      {"CollectBuildArgs", R"({"folder":"/f","duplex":null})", "invalid type: null, expected a boolean"},
      {"CollectBuildArgs", R"({"folder":"/f","duplex":true,"output":5})",
       "invalid type: integer `5`, expected a string"},
      {"CollectBuildArgs", R"({"duplex":true})", "missing field `folder`"},
      {"CollectBuildArgs", R"({"folder":"/f"})", "missing field `duplex`"},
      {"CollectBuildArgs", R"(["/f",true])", "invalid length 2, expected struct CollectBuildArgs with 3 elements"},
      {"CollectBuildArgs", R"(["/f",true,null])", "accepted"},
      {"CollectBuildArgs", R"([1,true])", "invalid type: integer `1`, expected a string"},
  };
  // Any record name other than the first three goes to read_collect_build_args.
  for (const auto& c : cases) {
    std::string r = c.record;
    std::string got = r == "SaveCell"               ? refusal(picker::read_save_cell, c.value)
                      : r == "SavePeopleData"       ? refusal(picker::read_save_people_data, c.value)
                      : r == "SaveActFieldsPayload" ? refusal(picker::read_save_act_fields_payload, c.value)
                                                    : refusal(picker::read_collect_build_args, c.value);
    EXPECT_EQ(got, c.reason) << c.record << " " << c.value;
  }
}

// Key order in an object does not matter. An array payload gives sheet, then cells, and an empty
// cell key is kept as its own entry, so there are two cells.
TEST(ArgumentRecords, Values) {
  auto cell = picker::read_save_cell(json::parse(R"({"text":"т","cell":"B2","sheet":"Лист"})"));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->sheet, "Лист");
  EXPECT_EQ(cell->cell, "B2");
  EXPECT_EQ(cell->text, "т");
  auto args = picker::read_collect_build_args(json::parse(R"({"folder":"/f","duplex":true,"output":"o.pdf"})"));
  ASSERT_TRUE(args);
  EXPECT_EQ(args->output, "o.pdf");
  auto payload = picker::read_save_act_fields_payload(json::parse(R"(["S",{"A1":"x","":"y"}])"));
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->cells.size(), 2u);
}

}  // namespace
