// Storing page recognitions normalised, and reading a batch's stored texts back tolerantly.
#include <gtest/gtest.h>

#include "core/smart/smart_recognition_store.hpp"
#include "core/smart/smart_store.hpp"
#include "tests/smart/smart_fixture.hpp"

namespace {

using smarttest::SmartFixture;

// Every test starts with one batch and its one candidate, so the single-row SELECTs in column()
// always read that candidate.
class SmartRecognition : public SmartFixture {
 protected:
  void SetUp() override {
    batch("SB-000001");
    candidate("SB-000001-pc0001", "SB-000001", 0, 1);
  }
  // Reads the first column of the first row as raw bytes. It returns the literal NULL for an SQL
  // NULL and ? when the bytes cannot be read, so every column compares as a string.
  std::string column(const std::string& sql_text) {
    auto st = common::sql::Statement::prepare(conn(), sql_text);
    EXPECT_TRUE(st) << st.error();
    auto row = st->step();
    EXPECT_TRUE(row && *row);
    if (st->column_type(0) == common::sql::Type::Null) return "NULL";
    auto b = st->blob(0);
    return b ? *b : "?";
  }
};

TEST_F(SmartRecognition, ACandidatesRecognitionIsStoredNormalisedWithItsRoleAndConfidence) {
  records::PageRecognition r;
  r.page_role = "title";
  r.document_type = "  ПАСПОРТ  качества ";
  r.document_date_from = "12 марта 2024 г.";
  r.manufacturer = "ООО \"Бетон\"";
  r.confidence = 0.87;
  r.warnings = {"нечётко"};
  // The saved copy is normalised inside the store; the check that follows shows the caller's
  // record is left as it was.
  const records::PageRecognition before = r;
  ASSERT_TRUE(smart::save_candidate_recognition(conn(), "SB-000001-pc0001", r));
  EXPECT_EQ(r, before);
  // The stored JSON lists every recognition field in one fixed order, with absent fields as null.
  // The type and date appear normalised and the manufacturer's inner quotes are escaped.
  EXPECT_EQ(column("SELECT recognition_json FROM smart_page_candidates"),
            "{\"page_role\":\"title\",\"document_type\":\"Паспорт качества\",\"document_number\":null,"
            "\"document_date_from\":\"12.03.2024\",\"document_date_to\":null,\"material_name\":null,"
            "\"issuer_organization\":null,\"manufacturer\":\"ООО \\\"Бетон\\\"\",\"customer\":null,"
            "\"batch_number\":null,\"gost_tu\":null,\"sheet_number\":null,\"revision_number\":null,"
            "\"page_number_hint\":null,\"is_continuation\":null,\"is_appendix\":null,\"rotation\":null,"
            "\"confidence\":0.87,\"warnings\":[\"нечётко\"]}");
  // page_role and confidence are also written to their own columns, which is where
  // list_batch_candidates reads confidence from.
  EXPECT_EQ(column("SELECT page_role FROM smart_page_candidates"), "title");
  EXPECT_EQ(smart::list_batch_candidates(conn(), "SB-000001")->front().confidence, 0.87);

  // A later store replaces all three together.
  ASSERT_TRUE(smart::save_candidate_recognition(conn(), "SB-000001-pc0001", records::PageRecognition{}));
  // An empty recognition clears both side columns to NULL rather than keeping the earlier values.
  EXPECT_EQ(column("SELECT page_role FROM smart_page_candidates"), "NULL");
  EXPECT_EQ(column("SELECT confidence FROM smart_page_candidates"), "NULL");
  // The batch row is left alone.
  EXPECT_EQ(column("SELECT updated_at FROM smart_batches"), "2024-05-01 09:00:00");
  // An unknown candidate id still reports success; the update simply matches no row.
  EXPECT_TRUE(smart::save_candidate_recognition(conn(), "SB-000001-pc0404", r));
}

// update_document_draft_metadata writes the normalised recognition into metadata_json. It ignores
// the record's own confidence and warnings and leaves the draft's confidence, warnings and page
// list as stored.
TEST_F(SmartRecognition, ADraftsEditKeepsItsConfidenceWarningsAndPages) {
  sql("INSERT INTO smart_document_drafts (id, batch_id, primary_page_candidate_id, page_candidate_ids_json, "
      "metadata_json, confidence, warnings_json, sort_order) VALUES "
      "('SB-000001-dd0001', 'SB-000001', 'SB-000001-pc0001', '[\"SB-000001-pc0001\"]', NULL, 0.5, '[\"w\"]', 0)");
  records::PageRecognition r;
  r.document_type = "накладная м-15";
  r.confidence = 0.99;
  r.warnings = {"другое"};
  ASSERT_TRUE(smart::update_document_draft_metadata(conn(), "SB-000001-dd0001", r));
  auto drafts = smart::list_document_drafts(conn(), "SB-000001");
  ASSERT_TRUE(drafts);
  const auto& d = drafts->front();
  EXPECT_NE(d.metadata_json->find("\"document_type\":\"Накладная М-15\""), std::string::npos);
  EXPECT_EQ(d.confidence, 0.5);
  EXPECT_EQ(d.warnings, std::vector<std::string>{"w"});
  EXPECT_EQ(d.page_candidate_ids, std::vector<std::string>{"SB-000001-pc0001"});
  // An unknown draft id also reports success without any row changing.
  EXPECT_TRUE(smart::update_document_draft_metadata(conn(), "SB-000001-dd0404", r));
}

TEST_F(SmartRecognition, StoreFailuresPassOnSqliteText) {
  // The trigger aborts every candidate update, so the save must fail with exactly the text passed
  // to RAISE, and recognition_json must stay NULL.
  sql("CREATE TRIGGER boom BEFORE UPDATE ON smart_page_candidates BEGIN SELECT RAISE(ABORT, 'boom'); END");
  auto st = smart::save_candidate_recognition(conn(), "SB-000001-pc0001", records::PageRecognition{});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "boom");
  EXPECT_EQ(column("SELECT recognition_json FROM smart_page_candidates"), "NULL");
}

// Only a NULL column gives no map entry. Any stored text that is not a complete, valid recognition
// yields an empty PageRecognition rather than an error: a missing warnings key, a repeated key,
// trailing text, a rotation written as 90.0, null or the empty string. Unknown extra keys and
// trailing whitespace are accepted.
TEST(CollectCandidateRecognitions, ReadsTolerantly) {
  struct Case {
    std::optional<std::string> stored;
    bool has_entry;
    std::optional<std::string> document_type;  // of the read recognition
    std::optional<double> confidence;
  };
  const Case cases[] = {
      {"{\"document_type\":\"Паспорт\",\"extra\":{\"x\":[1]},\"warnings\":[]}", true, "Паспорт", std::nullopt},
      {"{\"document_type\":\"Паспорт\",\"warnings\":[]}  \r\n\t", true, "Паспорт", std::nullopt},
      {"{\"confidence\":1,\"warnings\":[]}", true, std::nullopt, 1.0},
      {"{\"document_type\":\"Паспорт\"}", true, std::nullopt, std::nullopt},  // no warnings
      {"{\"document_type\":\"A\",\"document_type\":\"B\",\"warnings\":[]}", true, std::nullopt,
       std::nullopt},                                                                           // repeated
      {"{\"document_type\":\"Паспорт\",\"warnings\":[]} x", true, std::nullopt, std::nullopt},  // trailing
      {"{\"rotation\":90.0,\"document_type\":\"Паспорт\",\"warnings\":[]}", true, std::nullopt, std::nullopt},
      {"null", true, std::nullopt, std::nullopt},
      {"", true, std::nullopt, std::nullopt},
      {std::nullopt, false, std::nullopt, std::nullopt},
  };
  std::vector<records::SmartPageCandidate> candidates;
  // Candidate ids are c0, c1 and so on, so each case is found again in the map by its position.
  for (size_t i = 0; i < std::size(cases); ++i) {
    records::SmartPageCandidate c;
    c.id = "c" + std::to_string(i);
    c.recognition_json = cases[i].stored;
    candidates.push_back(c);
  }
  auto map = smart::collect_candidate_recognitions(candidates);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    auto it = map.find("c" + std::to_string(i));
    EXPECT_EQ(it != map.end(), c.has_entry) << c.stored.value_or("<NULL>");
    if (!c.has_entry || it == map.end()) continue;
    EXPECT_EQ(it->second.document_type, c.document_type) << *c.stored;
    EXPECT_EQ(it->second.confidence, c.confidence) << *c.stored;
    // Where no field is expected, the whole record must equal a default one, so a partly filled
    // result from a rejected text would be caught.
    if (!c.document_type && !c.confidence) {
      EXPECT_EQ(it->second, records::PageRecognition{}) << *c.stored;
    }
  }
}

}  // namespace
