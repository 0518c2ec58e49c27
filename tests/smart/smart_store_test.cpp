// The smart-import store: ids, strict and forgiving readers, compositions and the two writers.
#include "core/smart/smart_store.hpp"

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "tests/smart/smart_fixture.hpp"

namespace {

using smarttest::SmartFixture;
using Strings = std::vector<std::string>;

// Batch numbers are padded to six digits and candidate and draft numbers to four. Larger numbers
// widen the id instead of being cut: 1000000 gives SB-1000000.
TEST(SmartIds, HaveFixedWidthsThatGrowWhenNeeded) {
  EXPECT_EQ(smart::smart_batch_id(1), "SB-000001");
  EXPECT_EQ(smart::smart_batch_id(42), "SB-000042");
  EXPECT_EQ(smart::smart_batch_id(1000000), "SB-1000000");
  EXPECT_EQ(smart::candidate_id("SB-000001", 1), "SB-000001-pc0001");
  EXPECT_EQ(smart::candidate_id("SB-000001", 10000), "SB-000001-pc10000");
  EXPECT_EQ(smart::document_draft_id("SB-000001", 3), "SB-000001-dd0003");
  EXPECT_EQ(smart::supply_draft_id("SB-000001", 1), "SB-000001-sd0001");
}

// parse_string_list accepts only a JSON array of strings, with whitespace around it, and decodes
// escapes such as \n.
TEST(SmartStringLists, ReadOnlyArraysOfStrings) {
  EXPECT_EQ(smart::parse_string_list(" [\"a\", \"б\\n\"]\r\n"), (Strings{"a", "б\n"}));
  EXPECT_EQ(smart::parse_string_list("[]"), Strings{});
  // These inputs all fail: empty text, null, a non-string element, trailing text, an object, a
  // bare string, an unterminated array, and a leading byte-order mark.
  for (const char* bad : {"", "null", "[1]", "[\"a\"] x", "{\"a\":1}", "\"a\"", "[\"a\"", "\xEF\xBB\xBF[\"a\"]"}) {
    EXPECT_FALSE(smart::parse_string_list(bad)) << bad;
  }
  // The writer emits compact JSON with no spaces and escapes embedded quotes.
  EXPECT_EQ(smart::string_list_json({"a", "б\"c"}), "[\"a\",\"б\\\"c\"]");
}

class SmartStore : public SmartFixture {};

// get_batch nests an optional inside a result. Success with no value means the id is unknown,
// while load_batch_composition turns that absence into an error naming the id.
TEST_F(SmartStore, GetBatchReadsAllColumnsOrNone) {
  batch("SB-000001");
  auto b = smart::get_batch(conn(), "SB-000001");
  ASSERT_TRUE(b) << b.error();
  ASSERT_TRUE(*b);
  EXPECT_EQ((*b)->id, "SB-000001");
  EXPECT_EQ((*b)->section_id, "3_Материалы");
  EXPECT_EQ((*b)->status, "prepared");
  EXPECT_EQ((*b)->source_summary, std::nullopt);
  EXPECT_TRUE((*b)->document_kind_reason_codes.empty());
  EXPECT_EQ((*b)->created_at, "2024-05-01 09:00:00");

  auto none = smart::get_batch(conn(), "SB-000009");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto comp = smart::load_batch_composition(conn(), "SB-000009");
  ASSERT_FALSE(comp);
  EXPECT_EQ(comp.error(), "Batch not found: SB-000009");
}

// Confirmed and discarded batches are left out; any other status, even an unknown one, counts as
// active. The rest sort by updated_at, newest first.
TEST_F(SmartStore, ActiveBatchesAreTheUnfinishedOnesLastChangedFirst) {
  auto empty = smart::list_active_batches(conn());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  batch("SB-000001", "confirmed", "2024-01-01 00:00:00", "2024-06-01 00:00:00");
  batch("SB-000002", "discarded", "2024-01-01 00:00:00", "2024-06-01 00:00:00");
  batch("SB-000003", "recognizing", "2024-01-01 00:00:00", "2024-03-01 00:00:00");
  batch("SB-000004", "composed", "2024-01-02 00:00:00", "2024-03-01 00:00:00");
  batch("SB-000005", "prepared", "2024-01-01 00:00:00", "2024-04-01 00:00:00");
  batch("SB-000006", "something else", "2024-01-01 00:00:00", "2024-02-01 00:00:00");
  auto list = smart::list_active_batches(conn());
  ASSERT_TRUE(list) << list.error();
  Strings ids;
  for (const auto& b : *list) ids.push_back(b.id);
  // SB-000004 and SB-000003 share updated_at; SB-000004 comes first, and it has both the later
  // created_at and the higher id.
  EXPECT_EQ(ids, (Strings{"SB-000005", "SB-000004", "SB-000003", "SB-000006"}));
}

// document_kind_reason_codes_json is read forgivingly: anything that is not a valid string list
// reads as an empty list instead of failing the batch.
TEST_F(SmartStore, ReasonCodeColumnsThatAreNoListReadAsEmpty) {
  struct Case {
    std::string stored;  // SQL literal
    Strings expected;
  };
  const Case cases[] = {
      {"NULL", {}}, {"''", {}}, {"'null'", {}}, {"'[1]'", {}}, {"'[\"a\"] x'", {}}, {"' [\"a\", \"b\"] '", {"a", "b"}},
  };
  batch("SB-000001");
  for (const auto& c : cases) {
    sql("UPDATE smart_batches SET document_kind_reason_codes_json = " + c.stored);
    auto b = smart::get_batch(conn(), "SB-000001");
    EXPECT_TRUE(b) << c.stored << ": " << b.error();
    if (b) {
      EXPECT_EQ((*b)->document_kind_reason_codes, c.expected) << c.stored;
    }
  }
}

TEST_F(SmartStore, StrictReadersFailOnAColumnOfTheWrongKind) {
  batch("SB-000001");
  // A page count beyond the 32-bit integer range makes both strict readers fail rather than
  // truncate.
  sql("UPDATE smart_batches SET source_page_count = 3000000000");
  EXPECT_FALSE(smart::get_batch(conn(), "SB-000001"));
  EXPECT_FALSE(smart::list_active_batches(conn()));
  // Text in the confidence column also fails the read, while the integer 1 below is accepted as
  // 1.0.
  sql("UPDATE smart_batches SET source_page_count = 3, document_kind_confidence = 'high'");
  EXPECT_FALSE(smart::get_batch(conn(), "SB-000001"));
  sql("UPDATE smart_batches SET document_kind_confidence = 1");
  auto b = smart::get_batch(conn(), "SB-000001");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ((*b)->document_kind_confidence, 1.0);
}

// Candidates are returned in source_file_index, then source_page_num order, whatever their
// insertion order or ids. Another batch's candidate is excluded, and an unknown batch gives an
// empty list.
TEST_F(SmartStore, CandidatesComeInFileAndPageOrder) {
  batch("SB-000001");
  batch("SB-000002");
  candidate("SB-000001-pc0003", "SB-000001", 1, 1);
  candidate("SB-000001-pc0002", "SB-000001", 0, 2);
  candidate("SB-000001-pc0001", "SB-000001", 0, 1, "a/b.jpg", false);
  candidate("SB-000002-pc0001", "SB-000002", 0, 1);
  sql("UPDATE smart_page_candidates SET recognition_json = '{}', page_role = 'title', confidence = 0.5 "
      "WHERE id = 'SB-000001-pc0002'");
  auto list = smart::list_batch_candidates(conn(), "SB-000001");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].id, "SB-000001-pc0001");
  EXPECT_FALSE((*list)[0].is_pdf);
  EXPECT_EQ((*list)[0].stored_path, "a/b.jpg");
  // 100 is the file_size that the fixture writes for every candidate.
  EXPECT_EQ((*list)[0].file_size, 100);
  EXPECT_EQ((*list)[1].id, "SB-000001-pc0002");
  EXPECT_EQ((*list)[1].recognition_json, "{}");
  EXPECT_EQ((*list)[1].page_role, "title");
  EXPECT_EQ((*list)[1].confidence, 0.5);
  EXPECT_EQ((*list)[2].id, "SB-000001-pc0003");
  auto none = smart::list_batch_candidates(conn(), "SB-000404");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(SmartStore, AnUnreadableCandidateFailsTheStrictListButIsSkippedByTheForgivingOne) {
  batch("SB-000001");
  candidate("SB-000001-pc0001", "SB-000001", 0, 1);
  candidate("SB-000001-pc0002", "SB-000001", 0, 2);
  candidate("SB-000001-pc0003", "SB-000001", 0, 3);
  // Text in confidence and in is_pdf makes these two rows unreadable, and one bad row is enough to
  // fail the strict list.
  sql("UPDATE smart_page_candidates SET confidence = 'x' WHERE id = 'SB-000001-pc0002'");
  sql("UPDATE smart_page_candidates SET is_pdf = 'yes' WHERE id = 'SB-000001-pc0003'");
  EXPECT_FALSE(smart::list_batch_candidates(conn(), "SB-000001"));

  auto st = common::sql::Statement::prepare(
      conn(), "SELECT " + std::string(smart::kCandidateColumns) +
                  " FROM smart_page_candidates WHERE batch_id = ?1 ORDER BY source_file_index, source_page_num");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->bind_all(std::string("SB-000001")));
  // collect_candidate_rows reads a statement selecting kCandidateColumns and skips each row that
  // fails to convert, leaving only pc0001.
  auto rows = smart::collect_candidate_rows(*st);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, "SB-000001-pc0001");

  sql("UPDATE smart_page_candidates SET stored_path = CAST('x' AS BLOB) WHERE id = 'SB-000001-pc0001'");
  auto paths =
      common::sql::Statement::prepare(conn(), "SELECT stored_path FROM smart_page_candidates WHERE batch_id = ?1");
  ASSERT_TRUE(paths);
  ASSERT_TRUE(paths->bind_all(std::string("SB-000001")));
  // The blob stored_path row is skipped the same way, so two of the three paths are returned.
  EXPECT_EQ(smart::collect_candidate_stored_paths(*paths).size(), 2u);
}

// Drafts come back in sort_order. An unreadable confidence, such as 'high' or a blob, reads as
// nullopt, while the integer 1 reads as 1.0. Warnings that are NULL or not a list read as empty,
// and so does a page list of numbers.
TEST_F(SmartStore, DraftsReadTheirListsAndConfidenceForgivingly) {
  batch("SB-000001");
  sql("INSERT INTO smart_document_drafts (id, batch_id, primary_page_candidate_id, page_candidate_ids_json, "
      "metadata_json, confidence, warnings_json, sort_order) VALUES "
      "('SB-000001-dd0002', 'SB-000001', NULL, '[\"p2\"]', NULL, 'high', NULL, 1),"
      "('SB-000001-dd0001', 'SB-000001', 'p1', '[\"p1\",\"p3\"]', '{\"a\":1}', 0.75, '[\"w\"]', 0),"
      "('SB-000001-dd0003', 'SB-000001', NULL, '[1,2]', NULL, 1, 'oops', 2)");
  sql("INSERT INTO smart_supply_drafts (id, batch_id, document_draft_ids_json, metadata_json, confidence, "
      "warnings_json, sort_order) VALUES "
      "('SB-000001-sd0001', 'SB-000001', '[\"SB-000001-dd0001\"]', '{\"supplier\":\"X\"}', X'00', NULL, 0)");
  auto docs = smart::list_document_drafts(conn(), "SB-000001");
  ASSERT_TRUE(docs) << docs.error();
  ASSERT_EQ(docs->size(), 3u);
  EXPECT_EQ((*docs)[0].id, "SB-000001-dd0001");
  EXPECT_EQ((*docs)[0].primary_page_candidate_id, "p1");
  EXPECT_EQ((*docs)[0].page_candidate_ids, (Strings{"p1", "p3"}));
  EXPECT_EQ((*docs)[0].metadata_json, "{\"a\":1}");
  EXPECT_EQ((*docs)[0].confidence, 0.75);
  EXPECT_EQ((*docs)[0].warnings, Strings{"w"});
  EXPECT_EQ((*docs)[1].confidence, std::nullopt);
  EXPECT_TRUE((*docs)[1].warnings.empty());
  EXPECT_TRUE((*docs)[2].page_candidate_ids.empty());
  EXPECT_EQ((*docs)[2].confidence, 1.0);
  auto supplies = smart::list_supply_drafts(conn(), "SB-000001");
  ASSERT_TRUE(supplies) << supplies.error();
  ASSERT_EQ(supplies->size(), 1u);
  EXPECT_EQ((*supplies)[0].document_draft_ids, Strings{"SB-000001-dd0001"});
  EXPECT_EQ((*supplies)[0].confidence, std::nullopt);

  // A required list column that holds no text is a conversion error, not an empty list.
  sql("UPDATE smart_document_drafts SET page_candidate_ids_json = X'5B5D' WHERE id = 'SB-000001-dd0002'");
  EXPECT_FALSE(smart::list_document_drafts(conn(), "SB-000001"));
  // The same conversion error also fails the whole composition.
  EXPECT_FALSE(smart::load_batch_composition(conn(), "SB-000001"));
}

TEST_F(SmartStore, ACompositionHoldsTheBatchWithItsDraftsAndCandidates) {
  batch("SB-000001", "recognized", "2024-05-01 09:00:00", "2024-05-01 09:00:00", "1_Схемы");
  candidate("SB-000001-pc0002", "SB-000001", 0, 2);
  candidate("SB-000001-pc0001", "SB-000001", 0, 1);
  // The composition carries the batch's id and section and its candidates in file and page order.
  // A batch without drafts has empty supply, document and confirmed-id lists.
  auto c = smart::load_batch_composition(conn(), "SB-000001");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->batch_id, "SB-000001");
  EXPECT_EQ(c->section_id, "1_Схемы");
  EXPECT_TRUE(c->supplies.empty());
  EXPECT_TRUE(c->documents.empty());
  ASSERT_EQ(c->candidates.size(), 2u);
  EXPECT_EQ(c->candidates[0].id, "SB-000001-pc0001");
  EXPECT_TRUE(c->confirmed_group_ids.empty());
  EXPECT_TRUE(c->confirmed_document_ids.empty());
}

TEST_F(SmartStore, StatusAndPreflightWritesStampTheBatch) {
  // 1717232645 seconds is 2024-06-01 09:04:05 UTC, which is the updated_at text expected below.
  clock.set(std::chrono::sys_seconds{std::chrono::seconds{1717232645}});
  batch("SB-000001");
  ASSERT_TRUE(smart::set_batch_status(conn(), "SB-000001", "recognizing"));
  auto b = smart::get_batch(conn(), "SB-000001");
  EXPECT_EQ((*b)->status, "recognizing");
  EXPECT_EQ((*b)->updated_at, "2024-06-01 09:04:05");
  EXPECT_EQ((*b)->created_at, "2024-05-01 09:00:00");
  // Updating an unknown batch reports success without touching any row.
  EXPECT_TRUE(smart::set_batch_status(conn(), "SB-000404", "recognized"));

  // Saving the document kind leaves status and the time stamps alone, and stores the reason codes
  // as a compact JSON list.
  ASSERT_TRUE(smart::save_batch_document_kind(conn(), "SB-000001", "packet", 0.9, {"MULTI_TITLE", "ДВА"}, 12));
  b = smart::get_batch(conn(), "SB-000001");
  EXPECT_EQ((*b)->status, "recognizing");
  EXPECT_EQ((*b)->document_kind, "packet");
  EXPECT_EQ((*b)->document_kind_confidence, 0.9);
  EXPECT_EQ((*b)->document_kind_reason_codes, (Strings{"MULTI_TITLE", "ДВА"}));
  EXPECT_EQ((*b)->source_page_count, 12);
  auto stored = common::sql::Statement::prepare(conn(), "SELECT document_kind_reason_codes_json FROM smart_batches");
  ASSERT_TRUE(stored && *stored->step());
  EXPECT_EQ(*stored->text(0), "[\"MULTI_TITLE\",\"ДВА\"]");

  // Absent confidence and page count, and an empty code list, are all stored as NULL; the codes
  // are not written as an empty array.
  ASSERT_TRUE(smart::save_batch_document_kind(conn(), "SB-000001", "single", std::nullopt, {}, std::nullopt));
  stored = common::sql::Statement::prepare(
      conn(),
      "SELECT document_kind_reason_codes_json IS NULL, document_kind_confidence IS NULL, "
      "source_page_count IS NULL FROM smart_batches");
  ASSERT_TRUE(stored && *stored->step());
  EXPECT_EQ(*stored->i64(0), 1);
  EXPECT_EQ(*stored->i64(1), 1);
  EXPECT_EQ(*stored->i64(2), 1);
  EXPECT_TRUE(smart::save_batch_document_kind(conn(), "SB-000404", "single", std::nullopt, {}, std::nullopt));
}

TEST_F(SmartStore, SingleValueQueries) {
  batch("SB-000001");
  // The count is the number of candidate rows of the batch, 0 when it has none.
  EXPECT_EQ(smart::read_candidate_count_row(conn(), "SB-000001"), 0);
  candidate("SB-000001-pc0001", "SB-000001", 0, 1);
  candidate("SB-000001-pc0002", "SB-000001", 1, 1);
  EXPECT_EQ(smart::read_candidate_count_row(conn(), "SB-000001"), 2);
}

TEST_F(SmartStore, DatabaseFailuresPassOnSqliteText) {
  // Without this table the composition fails while reading supplies, and its error contains
  // SQLite's own message.
  sql("DROP TABLE smart_supply_drafts");
  batch("SB-000001");
  auto c = smart::load_batch_composition(conn(), "SB-000001");
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().find("no such table: smart_supply_drafts"), std::string::npos) << c.error();
  // The trigger makes the status update fail with exactly the text passed to RAISE.
  sql("CREATE TRIGGER boom BEFORE UPDATE ON smart_batches BEGIN SELECT RAISE(ABORT, 'boom'); END");
  auto st = smart::set_batch_status(conn(), "SB-000001", "recognizing");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "boom");
}

}  // namespace
