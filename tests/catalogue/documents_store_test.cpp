/*
 * Tests writing a document with its pages, either in one call or through a reusable inserter,
 * using the StoreTest fixture's connection, clock and helpers. The asserts show several rules. Ids
 * are generated when left empty. Positions come from the group's largest sort_order plus one.
 * Timestamps come from the fixture clock, not from the record. Any failure removes the document
 * and all its pages and leaves no transaction open. The inserter cases check that a run of inserts
 * numbers positions per group exactly as single calls would.
 */
#include <gtest/gtest.h>

#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/document_store.hpp"
#include "documents_fixture.hpp"

namespace {

using docs_test::make_doc;
using docs_test::make_page;

// Empty subclass that only gives these tests their own suite name on the shared store fixture.
class DocumentStore : public docs_test::StoreTest {};

// make_doc("") asks for a generated id, and on an empty table the first one is DOC-000001. Reusing
// an id that was handed in fails on the primary key, and the error carries SQLite's constraint
// text.
TEST_F(DocumentStore, EmptyIdTakesTheNextOneAndAGivenIdIsKept) {
  auto first = catalogue::insert_document_with_pages(conn(), make_doc(""), {});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->id, "DOC-000001");
  auto given = catalogue::insert_document_with_pages(conn(), make_doc("DOC-000007"), {});
  ASSERT_TRUE(given) << given.error();
  EXPECT_EQ(given->id, "DOC-000007");
  auto again = catalogue::insert_document_with_pages(conn(), make_doc("DOC-000007"), {});
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find("UNIQUE constraint failed: documents.id"), std::string::npos) << again.error();
}

// The position is the group's largest sort_order plus one, not its row count: existing rows at 0,
// 1 and 4 give 5, not 3.
TEST_F(DocumentStore, PositionGoesAfterTheGroupsLastDocument) {
  add_group("M-000003");
  add_group("M-000004");
  sql("INSERT INTO documents (id, group_id, sort_order) VALUES ('DOC-000001', 'M-000003', 0), "
      "('DOC-000002', 'M-000003', 1), ('DOC-000003', 'M-000003', 4)");
  records::Document d = make_doc("DOC-000010", "M-000003");
  d.sort_order = 77;  // the record's own position is ignored
  EXPECT_EQ(store(d).sort_order, 5);
  // A group with no documents starts at 0. A document with no group also gets 0, whatever
  // sort_order it was handed.
  EXPECT_EQ(store(make_doc("DOC-000011", "M-000004")).sort_order, 0);
  d = make_doc("DOC-000012");
  d.sort_order = 9;
  EXPECT_EQ(store(d).sort_order, 0);
  EXPECT_EQ(count("SELECT sort_order FROM documents WHERE id = 'DOC-000010'"), 5);

  // Reads the same maximum the insert uses: with DOC-000010 now at 5, the group's next position is
  // 6.
  auto next = catalogue::next_document_sort_order(conn(), "M-000003");
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, 6);
  // A non-numeric sort_order in the group makes the read fail instead of producing a position.
  sql("UPDATE documents SET sort_order = 'x' WHERE id = 'DOC-000010'");
  EXPECT_FALSE(catalogue::next_document_sort_order(conn(), "M-000003"));
}

// The 1999 timestamps handed in are replaced by the fixture clock's text, both on the document and
// on every page.
TEST_F(DocumentStore, ThreePagePdfIsStoredWithOneTimeEverywhere) {
  records::Document d = make_doc("DOC-000012");
  d.page_count = 3;
  d.created_at = "1999-01-01 00:00:00";
  d.updated_at = "1999-01-01 00:00:00";
  d.original_name = "акт.pdf";
  std::vector<records::DocumentPage> pages;
  for (int i = 1; i <= 3; ++i) {
    // The page's own document_id argument is a throwaway and the page id is set explicitly; all
    // three pages share one stored_path.
    auto p = make_page("ignored", i, "3_Материалы/_Входящие/DOC-000012_page_01.pdf", true);
    p.id = catalogue::make_page_id("DOC-000012", i);
    pages.push_back(p);
  }
  auto stored = catalogue::insert_document_with_pages(conn(), d, pages);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->created_at, clock.text());
  EXPECT_EQ(stored->updated_at, clock.text());
  EXPECT_EQ(stored->page_count, 3);
  EXPECT_EQ(stored->original_name, "акт.pdf");

  auto listed = catalogue::list_document_pages(conn(), "DOC-000012");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const auto& p = (*listed)[static_cast<size_t>(i)];
    // make_page_id pads the page number to two digits, so page 1 gives DOC-000012-p01.
    EXPECT_EQ(p.id, "DOC-000012-p0" + std::to_string(i + 1));
    EXPECT_EQ(p.document_id, "DOC-000012");  // the page's own document_id is not used
    EXPECT_EQ(p.page_num, i + 1);
    EXPECT_TRUE(p.is_pdf);
    EXPECT_EQ(p.stored_path, "3_Материалы/_Входящие/DOC-000012_page_01.pdf");
    EXPECT_EQ(p.file_size, 1234);
    EXPECT_EQ(p.rotation, std::nullopt);
    EXPECT_EQ(p.created_at, clock.text());
  }
}

// page_count is taken from the record and not from the rows passed in: 5 is stored while only one
// page row is written.
TEST_F(DocumentStore, PageCountIsStoredAsHandedIn) {
  records::Document d = make_doc("DOC-000001");
  d.page_count = 5;
  store(d, 1);
  EXPECT_EQ(count("SELECT page_count FROM documents"), 5);
}

// Any failing page insert leaves neither the document nor its earlier pages.
TEST_F(DocumentStore, FailingPageLeavesNothing) {
  add_group("M-000001");
  // Each case gives the pages, an optional SQL statement run before the insert, and the exact
  // error expected.
  struct Case {
    const char* name;
    std::vector<records::DocumentPage> pages;
    const char* setup;
    const char* error;
  } cases[] = {
      {"repeated number",
       {make_page("DOC-000001", 1), make_page("DOC-000001", 2),
        [] {
          // The third page has a fresh id but repeats page number 2, so only the (document_id,
          // page_num) uniqueness can fail.
          auto p = make_page("DOC-000001", 2);
          p.id = "DOC-000001-p99";
          return p;
        }()},
       nullptr,
       "UNIQUE constraint failed: document_pages.document_id, document_pages.page_num"},
      {"repeated page id",
       {make_page("DOC-000001", 1),
        [] {
          // Reusing page 1's id under a new page number isolates the page id uniqueness.
          auto p = make_page("DOC-000001", 2);
          p.id = "DOC-000001-p01";
          return p;
        }()},
       nullptr,
       "UNIQUE constraint failed: document_pages.id"},
      {"database refuses the third page",
       {make_page("DOC-000001", 1), make_page("DOC-000001", 2), make_page("DOC-000001", 3)},
       "CREATE TEMP TRIGGER boom BEFORE INSERT ON document_pages WHEN NEW.page_num = 3 "
       "BEGIN SELECT RAISE(ABORT, 'boom'); END",
       "boom"},
  };
  for (const auto& c : cases) {
    // Dropping first means only the third case runs with the trigger. A TEMP trigger lives in the
    // temp schema, hence temp.boom.
    sql("DROP TRIGGER IF EXISTS temp.boom");
    if (c.setup) sql(c.setup);
    auto r = catalogue::insert_document_with_pages(conn(), make_doc("DOC-000001", "M-000001"), c.pages);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 0) << c.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM document_pages"), 0) << c.name;
    // Every failing case must also close its transaction, or the next case's insert would run
    // inside a leftover one.
    EXPECT_FALSE(conn().in_transaction()) << c.name;
  }
}

// The error is SQLite's foreign key message, and the document row is gone along with its page.
TEST_F(DocumentStore, UnknownGroupIsRefusedByTheDatabase) {
  auto r =
      catalogue::insert_document_with_pages(conn(), make_doc("DOC-000001", "M-000404"), {make_page("DOC-000001", 1)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 0);
}

// A caller's open transaction is neither joined nor committed. The insert fails with SQLite's
// nesting message and the outer transaction stays open until the test rolls it back.
TEST_F(DocumentStore, OpenTransactionIsReportedAndLeftToItsOwner) {
  sql("BEGIN");
  auto r = catalogue::insert_document_with_pages(conn(), make_doc("DOC-000001"), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot start a transaction within a transaction");
  EXPECT_TRUE(conn().in_transaction());
  sql("ROLLBACK");
}

// Many documents through one inserter land exactly where single inserts would: each group's
// position counts on from its last document, and a failed insert takes no position.
TEST_F(DocumentStore, InserterCountsPositionsOnPerGroup) {
  add_group("M-000003");
  add_group("M-000004");
  sql("INSERT INTO documents (id, group_id, sort_order) VALUES ('DOC-000001', 'M-000003', 0), "
      "('DOC-000002', 'M-000003', 4)");
  // Trace of the steps: M-000003's largest is 4, so DOC-000010 gets 5. The failed DOC-000002 takes
  // nothing, so DOC-000012 gets 6. M-000004 starts empty, giving 0 and then 1, and no group gives
  // 0.
  catalogue::DocumentInserter inserter(conn());
  struct Step {
    const char* id;
    std::optional<std::string> group;
    int pages;
    std::optional<int32_t> position;  // absent: the insert fails
  } steps[] = {
      {"DOC-000010", "M-000003", 1, 5},
      {"DOC-000011", "M-000004", 2, 0},
      {"DOC-000002", "M-000003", 1, std::nullopt},  // id taken
      {"DOC-000012", "M-000003", 0, 6},
      {"DOC-000013", std::nullopt, 1, 0},
      {"DOC-000014", "M-000004", 1, 1},
  };
  for (const auto& step : steps) {
    std::vector<records::DocumentPage> pages;
    for (int i = 1; i <= step.pages; ++i) pages.push_back(make_page(step.id, i));
    auto r = inserter.insert(make_doc(step.id, step.group), pages);
    // Checked before the result, so even a failing step must leave no transaction open.
    EXPECT_FALSE(conn().in_transaction()) << step.id;
    if (!step.position) {
      EXPECT_FALSE(r) << step.id;
      continue;
    }
    ASSERT_TRUE(r) << step.id << ": " << r.error();
    EXPECT_EQ(r->sort_order, *step.position) << step.id;
    // The returned sort_order has to match what was written to the row.
    EXPECT_EQ(count(std::string("SELECT sort_order FROM documents WHERE id = '") + step.id + "'"), *step.position);
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM document_pages WHERE document_id = '") + step.id + "'"),
              step.pages);
  }
  // After DOC-000012 at 6 the group's next position is 7. The seven rows are the two seeded
  // documents plus the five successful inserts.
  EXPECT_EQ(*catalogue::next_document_sort_order(conn(), "M-000003"), 7);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 7);
}

// sort_order is 32-bit. From 2147483646 the next position is 2147483647, the largest int32, and
// one more is refused with a range error instead of wrapping.
TEST_F(DocumentStore, InserterRefusesAPositionPastTheLargest) {
  add_group("M-000003");
  sql("INSERT INTO documents (id, group_id, sort_order) VALUES ('DOC-000001', 'M-000003', 2147483646)");
  catalogue::DocumentInserter inserter(conn());
  auto last = inserter.insert(make_doc("DOC-000002", "M-000003"), {});
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ(last->sort_order, 2147483647);
  // Giving the refused document a page shows that no page row is written either.
  auto past = inserter.insert(make_doc("DOC-000003", "M-000003"), {make_page("DOC-000003", 1)});
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), "Document position out of range in group M-000003");
  // The single-call insert reads the same maximum and refuses with the identical message, so both
  // paths keep the same limit.
  auto single = catalogue::insert_document_with_pages(conn(), make_doc("DOC-000003", "M-000003"), {});
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error(), past.error());
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM document_pages"), 0);
}

}  // namespace
