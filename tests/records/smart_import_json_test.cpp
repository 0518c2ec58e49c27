/*
 * Checks the text written for smart import candidates, batches, compositions, recognition run
 * results and update checks, plus json_value_text's key order and float rule. Each writer returns
 * a finished JSON string. Tests compare whole texts for bare records and search for slices with
 * find where records are filled. A few outputs are parsed back to check they are valid JSON and
 * that nested text survives.
 */
#include "core/records/smart_import_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/records/json_value_text.hpp"

namespace {

// Only the required candidate fields are set, so file_size, recognition_json, page_role and
// confidence stay empty and must be written as null.
records::SmartPageCandidate candidate() {
  records::SmartPageCandidate c;
  c.id = "SB-000001-pc0001";
  c.batch_id = "SB-000001";
  c.source_file_name = "Паспорт.pdf";
  c.source_file_index = 0;
  c.source_page_num = 2;
  c.stored_path = "database/smart/SB-000001/p2.pdf";
  c.is_pdf = true;
  c.created_at = "2026-01-01 00:00:00";
  return c;
}

TEST(CandidateList, WritesTwelveKeysPerCandidate) {
  // An empty list writes "[]". One bare candidate writes twelve keys in a fixed order with no
  // spaces.
  EXPECT_EQ(records::smart_page_candidates_to_json({}), "[]");
  auto bare = candidate();
  EXPECT_EQ(records::smart_page_candidates_to_json({bare}),
            R"([{"id":"SB-000001-pc0001","batch_id":"SB-000001","source_file_name":"Паспорт.pdf",)"
            R"("source_file_index":0,"source_page_num":2,"stored_path":"database/smart/SB-000001/p2.pdf",)"
            R"("is_pdf":true,"file_size":null,"recognition_json":null,"page_role":null,"confidence":null,)"
            R"("created_at":"2026-01-01 00:00:00"}])");

  auto recognised = candidate();
  // file_size 0 is written as 0, not null: whether the optional holds a value decides, not the
  // value itself. recognition_json is written as a quoted, escaped string, not as a nested object.
  recognised.file_size = 0;
  recognised.recognition_json = R"({"page_role":"main","warnings":[]})";
  recognised.page_role = "main";
  recognised.confidence = 1.0;
  auto text = records::smart_page_candidates_to_json({bare, recognised});
  // confidence 1.0 keeps ".0", and the slice also shows the second candidate's fields follow the
  // first in list order.
  EXPECT_NE(text.find(R"("file_size":0,"recognition_json":"{\"page_role\":\"main\",\"warnings\":[]}",)"
                      R"("page_role":"main","confidence":1.0,)"),
            std::string::npos)
      << text;
  // The front end parses the reply, then the string inside it, and gets the stored text back.
  auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed[1]["recognition_json"].get<std::string>(), *recognised.recognition_json);
  recognised.confidence = 0.5;
  // Fractions print as their shortest form, and NaN is written as null, matching the recognition
  // writer.
  EXPECT_NE(records::smart_page_candidates_to_json({recognised}).find(R"("confidence":0.5,)"), std::string::npos);
  recognised.confidence = std::nan("");
  EXPECT_NE(records::smart_page_candidates_to_json({recognised}).find(R"("confidence":null,)"), std::string::npos);
}

TEST(SmartBatchWriter, NewBatchAndOptionalBatch) {
  // A batch writes ten keys. Unset optionals are written as null, and the empty reason code list
  // as [].
  records::SmartBatch batch;
  batch.id = "SB-000003";
  batch.section_id = "3_Материалы";
  batch.status = "prepared";
  batch.source_summary = "2 файла";
  batch.created_at = "c";
  batch.updated_at = "u";
  const char* expected =
      R"({"id":"SB-000003","section_id":"3_Материалы","status":"prepared","source_summary":"2 файла",)"
      R"("document_kind":null,"document_kind_confidence":null,"document_kind_reason_codes":[],)"
      R"("source_page_count":null,"created_at":"c","updated_at":"u"})";
  EXPECT_EQ(records::smart_batch_to_json(batch), expected);
  // optional_smart_batch_to_json writes exactly the same text for a present batch, and the bare
  // word null for none.
  EXPECT_EQ(records::optional_smart_batch_to_json(batch), expected);
  EXPECT_EQ(records::optional_smart_batch_to_json(std::nullopt), "null");
  EXPECT_EQ(records::smart_batches_to_json({}), "[]");
  // List writers join entries with a single comma and no spaces.
  EXPECT_EQ(records::smart_batches_to_json({batch, batch}), std::string("[") + expected + "," + expected + "]");
  // Filling the optionals replaces their nulls in place, without moving any key.
  batch.document_kind_reason_codes = {"a", "b"};
  batch.source_page_count = 12;
  batch.document_kind_confidence = 0.25;
  EXPECT_NE(records::smart_batch_to_json(batch).find(
                R"("document_kind_confidence":0.25,"document_kind_reason_codes":["a","b"],"source_page_count":12,)"),
            std::string::npos);
}

TEST(CompositionWriter, DraftsCandidatesAndConfirmedIds) {
  // An empty composition still writes every list as [].
  records::SmartBatchComposition empty;
  empty.batch_id = "SB-000001";
  empty.section_id = "2_Протоколы";
  EXPECT_EQ(records::smart_batch_composition_to_json(empty),
            R"({"batch_id":"SB-000001","section_id":"2_Протоколы","supplies":[],"documents":[],"candidates":[],)"
            R"("confirmed_group_ids":[],"confirmed_document_ids":[]})");

  // This draft's confidence is NaN and must become null. primary_page_candidate_id is never set,
  // so it is written as null too.
  records::SmartDocumentDraft document;
  document.id = "SB-000001-dd0001";
  document.batch_id = "SB-000001";
  document.page_candidate_ids = {"SB-000001-pc0001"};
  document.metadata_json = R"({"a":1})";
  document.confidence = std::nan("");
  document.sort_order = 0;
  // The supply has no metadata_json or confidence, so both are null. Its warnings list is the only
  // filled list.
  records::SmartSupplyDraft supply;
  supply.id = "SB-000001-sd0001";
  supply.batch_id = "SB-000001";
  supply.document_draft_ids = {document.id};
  supply.warnings = {"w"};
  supply.sort_order = 1;
  records::SmartBatchComposition full = empty;
  full.supplies = {supply};
  full.documents = {document};
  full.candidates = {candidate()};
  full.confirmed_group_ids = {"P-000001"};
  full.confirmed_document_ids = {"DOC-000001", "DOC-000002"};
  auto text = records::smart_batch_composition_to_json(full);
  // Supplies come before documents in the composition text, whatever order the fields were filled
  // in.
  EXPECT_NE(text.find(R"("supplies":[{"id":"SB-000001-sd0001","batch_id":"SB-000001",)"
                      R"("document_draft_ids":["SB-000001-dd0001"],"metadata_json":null,"confidence":null,)"
                      R"("warnings":["w"],"sort_order":1}],)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("documents":[{"id":"SB-000001-dd0001","batch_id":"SB-000001",)"
                      R"("primary_page_candidate_id":null,"page_candidate_ids":["SB-000001-pc0001"],)"
                      R"("metadata_json":"{\"a\":1}","confidence":null,"warnings":[],"sort_order":0}],)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("confirmed_group_ids":["P-000001"],"confirmed_document_ids":["DOC-000001","DOC-000002"]})"),
            std::string::npos);
  // However it was assembled, the whole composition must parse as JSON.
  EXPECT_NO_THROW(nlohmann::json::parse(text));
}

TEST(ResultWriters, RecognitionRunAndUpdateCheck) {
  // The total is unsigned 64-bit, so its maximum, 18446744073709551615, must print exactly, with
  // no float rounding.
  EXPECT_EQ(records::smart_batch_recognition_result_to_json({"SB-000002", false, 3, 3}),
            R"({"batch_id":"SB-000002","paused":false,"recognized_count":3,"total":3})");
  EXPECT_EQ(records::smart_batch_recognition_result_to_json({"SB-000002", true, 0, 18446744073709551615ull}),
            R"({"batch_id":"SB-000002","paused":true,"recognized_count":0,"total":18446744073709551615})");
  EXPECT_EQ(
      records::update_check_result_to_json({"1.0.18", std::nullopt, false, "https://example.test/d"}),
      R"({"current_version":"1.0.18","latest_version":null,"update_available":false,"download_url":"https://example.test/d"})");
  EXPECT_EQ(
      records::update_check_result_to_json({"1.0.18", "1.1\"\\", true, "https://пример.рф/"}),
      R"({"current_version":"1.0.18","latest_version":"1.1\"\\","update_available":true,"download_url":"https://пример.рф/"})");
}

TEST(JsonValueText, SortedKeysAndTheFloatRule) {
  nlohmann::json payload = {
      {"phase", "recognized"}, {"_x", 1},           {"b", {1.0, 1e16, -2, 18446744073709551615ull}},
      {"a", nullptr},          {"n", std::nan("")}, {"s", "\x01\"Ё"}};
  EXPECT_EQ(records::json_value_text(payload),
            "{\"_x\":1,\"a\":null,\"b\":[1.0,1e+16,-2,18446744073709551615],\"n\":null,\"phase\":\"recognized\","
            "\"s\":\"\\u0001\\\"Ё\"}");
}

}  // namespace
