/*
 * Checks how the catalogue picks the next document id and how it reads document rows back from
 * SQLite, using the project fixture's connection. The id tests write raw ids into the documents
 * and document_pages tables, bypassing the store's own inserts, then ask next_document_id for the
 * next number. Page ids count as taken numbers too, because a moved page keeps its old document's
 * prefix. The row tests store documents, damage single columns with plain SQL, and check that a
 * read either fails or leaves the damaged row out. One test puts an authorizer on the raw
 * connection to count statement parses across repeated reads.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "core/catalogue/document_delete.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"
#include "documents_fixture.hpp"

namespace {

using docs_test::make_doc;
using docs_test::make_page;

class DocumentIds : public docs_test::StoreTest {
 protected:
  // Writes only the id column, so odd, short or over-long ids can sit in the table without passing
  // through the store's own id rules; a failed insert is reported with its SQL error.
  void insert_raw(const std::string& id) {
    auto r = common::sql::execute(conn(), "INSERT INTO documents (id) VALUES (?1)", id);
    ASSERT_TRUE(r) << r.error();
  }
  // Gives an empty string after recording a failure, so a failed call shows up as a mismatch in
  // the caller's EXPECT_EQ instead of dereferencing an error result.
  std::string next() {
    auto id = catalogue::next_document_id(conn());
    EXPECT_TRUE(id) << id.error();
    return id ? *id : "";
  }
};

// The highest number decides, not the newest insert: DOC-000041 and DOC-000007 give DOC-000042
// whatever order they were stored in.
TEST_F(DocumentIds, NextIdFollowsTheHighestNumber) {
  struct Case {
    std::vector<std::string> present;
    std::string expected;
  } cases[] = {
      {{}, "DOC-000001"},
      {{"DOC-000041", "DOC-000007"}, "DOC-000042"},
      {{"DOC-000009", "DOC-000010"}, "DOC-000011"},
      {{"DOC-000001", "DOC-000005"}, "DOC-000006"},  // gaps are not filled
      {{"DOC-999999"}, "DOC-1000000"},
      // Past six digits the longer id is the higher one, so the number keeps moving.
      {{"DOC-999999", "DOC-1000000"}, "DOC-1000001"},
      {{"DOC-999998", "DOC-1000009", "DOC-999999"}, "DOC-1000010"},
      {{"DOC-ABC"}, "DOC-000001"},
      {{"DOC-DOC-000007"}, "DOC-000008"},
      {{"DOC-+000012"}, "DOC-000013"},
      // Only plain numbers past six digits rank by length: odd ids keep text order and never
      // outrank the number they would hand out again.
      {{"DOC-000013", "DOC-+000012"}, "DOC-000014"},
      {{"DOC-000041", "DOC-+0000012"}, "DOC-000042"},
      {{"DOC-000041", "DOC-1000000", "DOC-DOC-000007"}, "DOC-1000001"},
      {{"DOC-000041", "DOC-0000099"}, "DOC-000042"},
      {{"X-000050", "DOC-000003"}, "DOC-000004"},
  };
  for (const auto& c : cases) {
    // Clears the rows of the previous case so each list of ids is judged on its own.
    sql("DELETE FROM documents");
    for (const auto& id : c.present) insert_raw(id);
    EXPECT_EQ(next(), c.expected) << ::testing::PrintToString(c.present);
  }
}

// Starting from DOC-999999, three stores with an empty id get 1000000, 1000001 and 1000002, so
// each later call must rank the seven-digit id above the six-digit one.
TEST_F(DocumentIds, RepeatedImportsPastSixDigitsGetFreshIds) {
  insert_raw("DOC-999999");
  for (int i = 0; i < 3; ++i) {
    auto stored = catalogue::insert_document_with_pages(conn(), make_doc(""), {});
    ASSERT_TRUE(stored) << stored.error();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE id IN ('DOC-1000000','DOC-1000001','DOC-1000002')"), 3);
}

// A page moved into an older document keeps its id; deleting the newest document must not hand
// its number out again while that page id exists.
TEST_F(DocumentIds, NextIdSkipsNumbersStillUsedByMovedPages) {
  // Two documents, with one and two pages; the second's pages move into the first before the
  // second is deleted.
  store(make_doc("DOC-000001"), 1);
  store(make_doc("DOC-000002"), 2);
  // A moved page keeps its DOC-000002 prefix, so after the delete that number survives only in
  // page ids.
  ASSERT_TRUE(catalogue::update_page_placement(conn(), "DOC-000002-p02", "DOC-000001", 2, std::nullopt));
  ASSERT_TRUE(catalogue::update_page_placement(conn(), "DOC-000002-p01", "DOC-000001", 3, std::nullopt));
  ASSERT_TRUE(catalogue::delete_document_record(conn(), "DOC-000002"));
  // Only DOC-000001 remains in documents, so the answer 3 shows that page-id prefixes count as
  // taken numbers.
  EXPECT_EQ(next(), "DOC-000003");

  // The import that used to fail on the page id now stores its document.
  const std::string id = next();
  // Storing a document with one page must succeed under the id that next chose.
  auto stored = catalogue::insert_document_with_pages(conn(), make_doc(id), {make_page(id, 1)});
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->id, "DOC-000003");
}

TEST_F(DocumentIds, PagePrefixesPastSixDigitsCountByLength) {
  insert_raw("DOC-000001");
  // Page prefixes rank like document ids: the seven-digit DOC-1000004 beats DOC-999999, so the
  // next id is DOC-1000005.
  sql("INSERT INTO document_pages (id, document_id, page_num, filename, stored_path) VALUES "
      "('DOC-999999-p01', 'DOC-000001', 1, 'a', 'a'), ('DOC-1000004-p01', 'DOC-000001', 2, 'b', 'b'), "
      "('DOC-000001-p03', 'DOC-000001', 3, 'c', 'c')");
  EXPECT_EQ(next(), "DOC-1000005");
}

TEST_F(DocumentIds, OddPagePrefixesDoNotOutrankTakenNumbers) {
  insert_raw("DOC-000001");
  // DOC-+000012 is not a plain number, so it keeps text order, where '+' sorts before the digits,
  // and cannot pass DOC-000013; the next id is 14.
  sql("INSERT INTO document_pages (id, document_id, page_num, filename, stored_path) VALUES "
      "('DOC-000013-p01', 'DOC-000001', 1, 'a', 'a'), ('DOC-+000012-p01', 'DOC-000001', 2, 'b', 'b')");
  EXPECT_EQ(next(), "DOC-000014");
}

class DocumentRows : public docs_test::StoreTest {};

// Every field set on the record, including Cyrillic text and a fractional confidence, must read
// back as written. Status, sort_order and the timestamps come from the store, so they are checked
// against its defaults and the returned record.
TEST_F(DocumentRows, StoredDocumentReadsBackWithEveryField) {
  add_group("M-000001");
  records::Document d = make_doc("DOC-000004", "M-000001");
  d.doc_type = "Паспорт качества";
  d.doc_number = "123";
  d.doc_date_from = "01.02.2025";
  d.doc_date_to = "01.02.2026";
  d.manufacturer = "Завод";
  d.material_name = "Бетон B25";
  d.organization = "ООО Ромашка";
  d.batch_number = "П-7";
  d.gost_tu = "ГОСТ 7473-2010";
  d.sheet_number = "2";
  d.revision_number = "1";
  d.ocr_confidence = 0.87;
  d.ocr_raw = "{}";
  d.page_count = 2;
  d.original_name = "scan.pdf";
  // The returned record carries the timestamps the store wrote, which the read must match.
  auto stored = store(d, 2);

  auto got = catalogue::get_document(conn(), "DOC-000004");
  ASSERT_TRUE(got) << got.error();
  ASSERT_TRUE(got->has_value());
  const auto& g = **got;
  EXPECT_EQ(g.group_id, d.group_id);
  EXPECT_EQ(g.doc_type, d.doc_type);
  EXPECT_EQ(g.doc_number, d.doc_number);
  EXPECT_EQ(g.doc_date_from, d.doc_date_from);
  EXPECT_EQ(g.doc_date_to, d.doc_date_to);
  EXPECT_EQ(g.manufacturer, d.manufacturer);
  EXPECT_EQ(g.material_name, d.material_name);
  EXPECT_EQ(g.organization, d.organization);
  EXPECT_EQ(g.batch_number, d.batch_number);
  EXPECT_EQ(g.gost_tu, d.gost_tu);
  EXPECT_EQ(g.sheet_number, d.sheet_number);
  EXPECT_EQ(g.revision_number, d.revision_number);
  EXPECT_EQ(g.ocr_confidence, d.ocr_confidence);
  EXPECT_EQ(g.ocr_raw, d.ocr_raw);
  EXPECT_EQ(g.status, "pending");
  EXPECT_EQ(g.page_count, 2);
  EXPECT_EQ(g.sort_order, 0);
  EXPECT_EQ(g.original_name, d.original_name);
  EXPECT_EQ(g.created_at, stored.created_at);
  EXPECT_EQ(g.updated_at, stored.updated_at);
}

// A missing id is a successful empty answer, while a row with an unreadable column is an error, so
// callers can tell the two apart.
TEST_F(DocumentRows, GetDocumentAbsentOrUnreadable) {
  auto missing = catalogue::get_document(conn(), "DOC-000099");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());

  store(make_doc("DOC-000001"));
  // SQLite keeps the text 'first' in the position column, and the reader must refuse it.
  sql("UPDATE documents SET sort_order = 'first' WHERE id = 'DOC-000001'");
  EXPECT_FALSE(catalogue::get_document(conn(), "DOC-000001"));
}

TEST_F(DocumentRows, IntegerConfidenceReadsAsFloat) {
  store(make_doc("DOC-000001"));
  // The literal 1 is stored as an integer, and the reader must still accept it as 1.0.
  sql("UPDATE documents SET ocr_confidence = 1 WHERE id = 'DOC-000001'");
  auto got = catalogue::get_document(conn(), "DOC-000001");
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->ocr_confidence, 1.0);
}

// The list is ordered by sort_order and then by id, so DOC-000001 precedes DOC-000003 at position
// 0 even though it was inserted later. Rows that cannot be read are left out instead of failing
// the whole list.
TEST_F(DocumentRows, GroupListInDisplayOrderWithoutUnreadableRows) {
  add_group("M-000001");
  add_group("M-000002");
  sql("INSERT INTO documents (id, group_id, sort_order) VALUES "
      "('DOC-000005', 'M-000001', 2), ('DOC-000003', 'M-000001', 0), ('DOC-000001', 'M-000001', 0), "
      "('DOC-000002', 'M-000002', 1), ('DOC-000006', 'M-000001', 1), ('DOC-000007', 'M-000001', 3)");
  // Rows a reader cannot take: a text position, a NULL status, a page count beyond 32 bits.
  sql("UPDATE documents SET sort_order = 'x' WHERE id = 'DOC-000006'");
  // 4294967296 is 2^32, one past the largest 32-bit unsigned value.
  sql("INSERT INTO documents (id, group_id, page_count) VALUES ('DOC-000008', 'M-000001', 4294967296)");
  auto list = catalogue::list_group_documents(conn(), "M-000001");
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> ids;
  for (const auto& d : *list) ids.push_back(d.id + ":" + std::to_string(d.sort_order));
  EXPECT_EQ(ids, (std::vector<std::string>{"DOC-000001:0", "DOC-000003:0", "DOC-000005:2", "DOC-000007:3"}));

  // An unknown group gives an empty list, not an error.
  auto none = catalogue::list_group_documents(conn(), "M-000404");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// The record reads run once per group or per document (the export, confirming a supply, merging
// one): each parses its statement on its first run on a connection and reuses it afterwards, and
// answers as before when the rows change in between.
TEST_F(DocumentRows, RepeatedReadsParseTheirStatementOnce) {
  add_group("M-000001");
  sql("INSERT INTO documents (id, group_id, sort_order) VALUES ('DOC-000001', 'M-000001', 1), "
      "('DOC-000002', 'M-000001', 0)");
  sql("INSERT INTO document_pages (id, document_id, page_num, filename, stored_path) VALUES "
      "('DOC-000001-p01', 'DOC-000001', 1, 'a.png', 'M/a.png')");
  // SQLite asks the authorizer while it parses a statement, never while it runs one.
  int parses = 0;
  sqlite3_set_authorizer(
      conn().raw(),
      [](void* count, int action, const char*, const char*, const char*, const char*) {
        // Counts SQLITE_SELECT actions, so a statement reused from a cache adds nothing to the
        // count.
        if (action == SQLITE_SELECT) ++*static_cast<int*>(count);
        return SQLITE_OK;
      },
      &parses);
  // Each read reduces its result to a short text, so repeated runs can be compared for equality.
  struct Read {
    const char* name;
    std::function<std::string()> run;  // what it answered, in short
  } reads[] = {
      {"group documents",
       [&] {
         auto r = catalogue::list_group_documents(conn(), "M-000001");
         std::string out;
         for (const auto& d : r.value()) out += d.id + ";";
         return out;
       }},
      {"document pages",
       [&] {
         auto r = catalogue::list_document_pages(conn(), "DOC-000001");
         std::string out;
         for (const auto& p : r.value()) out += p.stored_path + ";";
         return out;
       }},
      {"groups with counts",
       [&] {
         auto r = catalogue::list_groups_with_counts(conn(), testsupport::kMaterials);
         std::string out;
         for (const auto& g : r.value()) out += g.id + ":" + std::to_string(g.doc_count) + ";";
         return out;
       }},
      {"one document", [&] { return catalogue::get_document(conn(), "DOC-000002").value().value().id; }},
  };
  // The first run may parse; the next two must give the same answer without raising the count.
  for (const auto& read : reads) {
    SCOPED_TRACE(read.name);
    const std::string first = read.run();
    const int after_first = parses;
    EXPECT_EQ(read.run(), first);
    EXPECT_EQ(read.run(), first);
    EXPECT_EQ(parses, after_first);
  }
  // A change between two runs is seen by the next.
  sql("UPDATE documents SET sort_order = 2 WHERE id = 'DOC-000002'");
  // DOC-000002 now sits at position 2, after DOC-000001 at 1, so the reused statement must see the
  // update.
  EXPECT_EQ(reads[0].run(), "DOC-000001;DOC-000002;");
  // Removes the callback, whose counter lives only in this test's stack frame.
  sqlite3_set_authorizer(conn().raw(), nullptr, nullptr);
}

// Only the exact status 'pending' qualifies, so 'Pending' and 'pending ' drop out, and created_at
// sorts the rest oldest first: 2025-12-31 comes before 2026-01-02.
TEST_F(DocumentRows, PendingMeansExactlyPendingOldestFirst) {
  sql("INSERT INTO documents (id, status, created_at) VALUES "
      "('DOC-000001', 'pending', '2026-01-02 00:00:00'), ('DOC-000002', 'Pending', '2026-01-01 00:00:00'), "
      "('DOC-000003', 'pending ', '2026-01-01 00:00:00'), ('DOC-000004', 'recognized', '2026-01-01 00:00:00'), "
      "('DOC-000005', 'pending', '2025-12-31 23:59:59')");
  auto list = catalogue::query_pending_documents(conn());
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, "DOC-000005");
  EXPECT_EQ((*list)[1].id, "DOC-000001");
}

}  // namespace
