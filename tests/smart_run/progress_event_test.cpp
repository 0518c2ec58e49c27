// The "smart-progress" payload as the front end reads it: keys in byte order at every level.
#include <gtest/gtest.h>

#include "core/smart/run/progress_event.hpp"

namespace {

// Only the fields the candidate object is checked against are filled, and the Cyrillic name and
// path show that non-ASCII text comes out as raw UTF-8 rather than as escapes.
records::SmartPageCandidate sample_candidate() {
  records::SmartPageCandidate c;
  c.id = "SB-000001-pc0001";
  c.batch_id = "SB-000001";
  c.source_file_name = "скан.pdf";
  c.source_file_index = 0;
  c.source_page_num = 2;
  c.stored_path = "3_Материалы/_Входящие/_smart/SB-000001/p.pdf";
  c.is_pdf = true;
  return c;
}

}  // namespace

TEST(ProgressEvent, EveryFormInByteOrder) {
  // The candidate object is serialized once and reused word for word inside the later payloads, so
  // its own keys must also come out in byte order.
  const std::string candidate = smart::run::candidate_object_json(sample_candidate());
  EXPECT_EQ(candidate, R"({"id":"SB-000001-pc0001","is_pdf":true,"source_file_index":0,"source_file_name":"скан.pdf",)"
                       R"("source_page_num":2,"stored_path":"3_Материалы/_Входящие/_smart/SB-000001/p.pdf"})");

  // The fields are given in the order batch id, phase, index, current, total, status. With no
  // candidate or recognition pointer, those keys are left out of the payload entirely.
  smart::run::ProgressEvent preflight{"SB-000001", smart::run::kPhasePreflight,     3, 3,
                                      10,          "Анализ многостраничного PDF..."};
  EXPECT_EQ(
      smart::run::progress_payload(preflight),
      R"({"batch_id":"SB-000001","current":3,"index":3,"phase":"preflight","status":"Анализ многостраничного PDF...","total":10})");

  // The candidate is passed as a pointer to already serialized JSON and embedded unquoted under
  // "candidate", which sorts between batch_id and current.
  smart::run::ProgressEvent waiting{"SB-000001", smart::run::kPhaseWaiting, 4, 4, 10, "w", &candidate};
  EXPECT_EQ(smart::run::progress_payload(waiting),
            R"({"batch_id":"SB-000001","candidate":)" + candidate +
                R"(,"current":4,"index":4,"phase":"waiting","status":"w","total":10})");

  // Only four fields are set, yet every unset field still appears as null, so the front end always
  // sees the same key set; confidence 12.0 keeps its decimal point.
  records::PageRecognition recognition;
  recognition.document_type = "Паспорт";
  recognition.confidence = 12.0;
  recognition.is_continuation = false;
  recognition.warnings = {"a"};
  // Index 4 and current 5 are carried separately and land under their own keys unchanged.
  smart::run::ProgressEvent done{"SB-000001", smart::run::kPhaseRecognized, 4,          5,
                                 10,          "Распознано 5 из 10",         &candidate, &recognition};
  EXPECT_EQ(smart::run::progress_payload(done),
            R"({"batch_id":"SB-000001","candidate":)" + candidate +
                R"(,"current":5,"index":4,"phase":"recognized","recognition":{"batch_number":null,"confidence":12.0,)"
                R"("customer":null,"document_date_from":null,"document_date_to":null,"document_number":null,)"
                R"("document_type":"Паспорт","gost_tu":null,"is_appendix":null,"is_continuation":false,)"
                R"("issuer_organization":null,"manufacturer":null,"material_name":null,"page_number_hint":null,)"
                R"("page_role":null,"revision_number":null,"rotation":null,"sheet_number":null,"warnings":["a"]},)"
                R"("status":"Распознано 5 из 10","total":10})");

  // With both phase and index nullopt, their keys are dropped, leaving just batch_id, current,
  // status and total.
  smart::run::ProgressEvent final_event{"SB-000001", std::nullopt, std::nullopt, 2, 10, "complete"};
  EXPECT_EQ(smart::run::progress_payload(final_event),
            R"({"batch_id":"SB-000001","current":2,"status":"complete","total":10})");
}

// With no stop reason the final text is "complete"; with a reason it names both counts, here 3 of
// 4, followed by the reason.
TEST(ProgressEvent, FinalStatusTexts) {
  EXPECT_EQ(smart::run::final_status_text(smart::run::stopped_status_text(std::nullopt, 3, 4)), "complete");
  EXPECT_EQ(smart::run::final_status_text(
                smart::run::stopped_status_text(std::string("Разбор приостановлен пользователем"), 3, 4)),
            "Остановлено после 3 из 4: Разбор приостановлен пользователем");
}
