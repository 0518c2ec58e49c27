/*
 * Checks that a group's document listing written as JSON straight from the rows matches, character
 * for character, the text made by loading records and serialising them. It also checks that the
 * readable-id query and the selected-group query agree with the record loaders. Each case changes
 * rows inside a savepoint and rolls them back, so every case starts from the same four seeded
 * documents. Further tests cover a group of hundreds of rows that grow longer and longer, and
 * groups that list nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/catalogue/document_list_json.hpp"
#include "core/catalogue/documents.hpp"
#include "core/records/catalogue_json.hpp"
#include "documents_fixture.hpp"

namespace {

// The listing written straight from the rows must answer exactly what reading each row into a
// record and writing the records answers, for every value a row can hold; the ids read the same
// way are those of the records.
class DocumentListJson : public docs_test::StoreTest {
 protected:
  // M-000001 gets three documents at positions 0, 1 and 2, so an unchanged listing reads
  // DOC-000001, DOC-000002, DOC-000003. DOC-000004 sits in M-000002 and shows that a listing stays
  // within its own group.
  void SetUp() override {
    add_group("M-000001");
    add_group("M-000002");
    sql("INSERT INTO documents (id, group_id, status, created_at, updated_at, sort_order) VALUES "
        "('DOC-000001', 'M-000001', 'pending', '2026-01-01 00:00:00', '2026-01-01 00:00:00', 0), "
        "('DOC-000002', 'M-000001', 'verified', '2026-01-02 00:00:00', '2026-01-02 00:00:00', 1), "
        "('DOC-000003', 'M-000001', 'pending', '2026-01-03 00:00:00', '2026-01-03 00:00:00', 2), "
        "('DOC-000004', 'M-000002', 'pending', '2026-01-04 00:00:00', '2026-01-04 00:00:00', 0)");
  }
  // This is the reference answer. When the load fails, the EXPECT records the error and an empty
  // string comes back, which no streamed JSON list can equal, so the comparison fails too.
  std::string by_records(const std::string& group) {
    auto docs = catalogue::list_group_documents(conn(), group);
    EXPECT_TRUE(docs) << docs.error();
    return docs ? records::documents_to_json(*docs) : "";
  }
};

// Each case gives its expected ids in order. In the edge case, DOC-000003 at sort_order
// -2147483648 sorts ahead of the others at 0 and 1, which moves it to the front.
TEST_F(DocumentListJson, AnswersWhatTheRecordsAnswer) {
  struct Case {
    const char* what;
    std::vector<std::string> changes;
    std::vector<std::string> listed;  // ids in the answer, in order
  } cases[] = {
      {"plain rows", {}, {"DOC-000001", "DOC-000002", "DOC-000003"}},
      {"every text field filled, with quotes, backslashes, control bytes and Cyrillic",
       {"UPDATE documents SET doc_type = 'Паспорт \"качества\"', doc_number = '№ 12\\7', doc_date_from = '01.02.2026', "
        "doc_date_to = '', manufacturer = 'ООО' || char(10) || 'Бетон' || char(9) || char(1) || char(127), "
        "material_name = 'Бетон B25 😀', organization = 'a/b', batch_number = ' ', gost_tu = 'ГОСТ', "
        "sheet_number = '1', revision_number = '2', ocr_raw = '{\"k\":[1,2]}', original_name = 'Скан 1.pdf', "
        "page_count = 3 WHERE id = 'DOC-000002'"},
       {"DOC-000001", "DOC-000002", "DOC-000003"}},
      {"confidences as reals and whole numbers",
       {"UPDATE documents SET ocr_confidence = 0.87 WHERE id = 'DOC-000001'",
        "UPDATE documents SET ocr_confidence = 1 WHERE id = 'DOC-000002'",
        "UPDATE documents SET ocr_confidence = 1e300 * 1e300 WHERE id = 'DOC-000003'"},
       {"DOC-000001", "DOC-000002", "DOC-000003"}},
      {"positions and counts at the edges of 32 bits",
       {"UPDATE documents SET sort_order = -2147483648, page_count = 2147483647 WHERE id = 'DOC-000003'"},
       {"DOC-000003", "DOC-000001", "DOC-000002"}},
      {"rows a reader cannot take are left out: a text position, a blob status, a count past 32 bits",
       {"UPDATE documents SET sort_order = 'x' WHERE id = 'DOC-000001'",
        "UPDATE documents SET status = x'70' WHERE id = 'DOC-000002'",
        "UPDATE documents SET page_count = 4294967296 WHERE id = 'DOC-000003'"},
       {}},
      {"a text field of bytes that are no UTF-8, a blob, a real where a whole number belongs",
       {"UPDATE documents SET manufacturer = CAST(x'd0ff' AS TEXT) WHERE id = 'DOC-000001'",
        "UPDATE documents SET doc_type = x'0102' WHERE id = 'DOC-000002'",
        "UPDATE documents SET page_count = 1.5 WHERE id = 'DOC-000003'"},
       {}},
      {"one unreadable row between readable ones",
       {"UPDATE documents SET ocr_confidence = 'high' WHERE id = 'DOC-000002'"},
       {"DOC-000001", "DOC-000003"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case's changes are made under a savepoint, so they can be undone before the next case
    // runs.
    sql("SAVEPOINT listing_case");
    for (const auto& change : c.changes) sql(change);
    auto streamed = catalogue::group_documents_json(conn(), "M-000001");
    ASSERT_TRUE(streamed) << streamed.error();
    EXPECT_EQ(*streamed, by_records("M-000001"));
    std::vector<std::string> ids;
    auto docs = catalogue::list_group_documents(conn(), "M-000001");
    ASSERT_TRUE(docs);
    for (const auto& d : *docs) ids.push_back(d.id);
    EXPECT_EQ(ids, c.listed);
    // The ids-only query must skip exactly the rows that the record loader drops, and keep the
    // same order.
    auto readable = catalogue::readable_group_document_ids(conn(), "M-000001");
    ASSERT_TRUE(readable) << readable.error();
    EXPECT_EQ(*readable, c.listed);
    // Chosen documents' groups read straight from the rows fail as reading them whole fails: the
    // first unreadable row in the order chosen.
    for (const std::vector<std::string>& chosen :
         {std::vector<std::string>{"DOC-000003", "DOC-000001", "DOC-000004", "DOC-000001", "DOC-000002"},
          std::vector<std::string>{"DOC-000004", "DOC-000002"}, std::vector<std::string>{"DOC-000001", "DOC-000404"}}) {
      // The chosen lists hold a repeated id, an id from the other group and the unknown
      // DOC-000404. Both functions must agree on success or failure and on the error text, and on
      // success they must return the same ids and group ids in the same order.
      auto whole = catalogue::load_selected_documents(conn(), chosen);
      auto groups = catalogue::selected_document_groups(conn(), chosen);
      ASSERT_EQ(static_cast<bool>(groups), static_cast<bool>(whole)) << chosen.front();
      if (!whole) {
        EXPECT_EQ(groups.error(), whole.error());
        continue;
      }
      ASSERT_EQ(groups->size(), whole->size());
      for (std::size_t i = 0; i < whole->size(); ++i) {
        EXPECT_EQ((*groups)[i].id, (*whole)[i].id);
        EXPECT_EQ((*groups)[i].group_id, (*whole)[i].group_id);
      }
    }
    // Rolling back to the savepoint undoes the case's changes but leaves the savepoint open.
    // Releasing it then closes it, so the next case starts again from the SetUp rows.
    sql("ROLLBACK TO listing_case");
    sql("RELEASE listing_case");
  }
}

// A group past the first rows the answer's room is judged by: unreadable rows among those, and
// later rows far longer than them, so the answer outgrows the room it made.
TEST_F(DocumentListJson, LargeGroupOutgrowingItsFirstRowsAnswersWhatTheRecordsAnswer) {
  // Ids DOC-000010 to DOC-000409 add 400 rows at positions 10 to 409. From i = 100 on, ocr_raw is
  // the hex of i zero bytes, which is 2*i characters: row 409 carries 818 while the first rows
  // carry none.
  sql("WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 409) "
      "INSERT INTO documents (id, group_id, status, created_at, updated_at, sort_order, ocr_raw) "
      "SELECT printf('DOC-%06d', i), 'M-000001', 'pending', '2026-01-01 00:00:00', '2026-01-01 00:00:00', i, "
      "CASE WHEN i >= 100 THEN hex(zeroblob(i)) END FROM n");
  // The two unreadable rows fall among the first rows. The 3 seeded rows plus the 400 added, less
  // these 2, leave the 401 listed.
  sql("UPDATE documents SET sort_order = 'x' WHERE id IN ('DOC-000011', 'DOC-000017')");
  auto streamed = catalogue::group_documents_json(conn(), "M-000001");
  ASSERT_TRUE(streamed) << streamed.error();
  EXPECT_EQ(*streamed, by_records("M-000001"));
  auto docs = catalogue::list_group_documents(conn(), "M-000001");
  ASSERT_TRUE(docs);
  EXPECT_EQ(docs->size(), 401u);
}

TEST_F(DocumentListJson, EmptyAndUnknownGroupsAnswerAnEmptyList) {
  // After this delete, M-000002 exists with no documents and M-000404 does not exist at all. Both
  // must answer the same empty list.
  sql("DELETE FROM documents WHERE group_id = 'M-000002'");
  for (const char* group : {"M-000002", "M-000404"}) {
    auto streamed = catalogue::group_documents_json(conn(), group);
    ASSERT_TRUE(streamed) << streamed.error();
    EXPECT_EQ(*streamed, "[]");
    auto ids = catalogue::readable_group_document_ids(conn(), group);
    ASSERT_TRUE(ids) << ids.error();
    EXPECT_TRUE(ids->empty());
  }
}

}  // namespace
