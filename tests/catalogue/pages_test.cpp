/*
 * Tests the page queries of the catalogue against the shared store fixture. It covers listing one
 * document's pages, reading a group's pages in one call, reading several documents' pages at once,
 * finding the next page number, renumbering, moving pages and rewriting stored paths. Each test
 * seeds rows through fixture helpers or raw SQL, then alters them with UPDATE statements so the
 * catalogue functions meet unreadable values, ties, shadowed tables and unique-key collisions.
 * Results are compared as lists of page ids, often written as id:number, so order is checked along
 * with content. The renumbering tests also check that the call is atomic on its own and joins a
 * transaction the caller already opened.
 */
#include <gtest/gtest.h>

#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/documents.hpp"
#include "documents_fixture.hpp"

namespace {

using docs_test::make_doc;
using docs_test::make_page;
using Ids = std::vector<std::string>;

// Adds two helpers to docs_test::StoreTest, which supplies conn(), store(), sql(), text_of() and
// page_numbers().
class DocumentPages : public docs_test::StoreTest {
 protected:
  // Pages of DOC-000001 with the given numbers, ids by number.
  void doc_with_pages(std::vector<int> numbers) {
    store(make_doc("DOC-000001"));
    for (int n : numbers) {
      auto p = make_page("DOC-000001", n);
      // Rows are inserted in the order given, so their rowids follow that order and not page_num;
      // the listing test passes 3, 1, 2, 4 to show that sorting is by number.
      auto r = common::sql::execute(conn(),
                                    "INSERT INTO document_pages (id, document_id, page_num, filename, stored_path) "
                                    "VALUES (?1, ?2, ?3, ?4, ?5)",
                                    p.id, p.document_id, p.page_num, p.filename, p.stored_path);
      // An ASSERT in a void helper returns only from the helper; the test is already marked failed
      // but its body carries on.
      ASSERT_TRUE(r) << r.error();
    }
  }
  // Returns -1 after recording the failure when next_page_number fails, so any comparison with a
  // real page number fails as well.
  int32_t next(const std::string& doc) {
    auto n = catalogue::next_page_number(conn(), doc);
    EXPECT_TRUE(n) << n.error();
    return n ? *n : -1;
  }
};

TEST_F(DocumentPages, ListingSkipsUnreadableRows) {
  doc_with_pages({3, 1, 2, 4});
  // A readable rotation must survive the listing: page 1 comes back with 90.
  sql("UPDATE document_pages SET rotation = 90 WHERE page_num = 1");
  // Text where a number belongs makes page 2 unreadable; the listing drops that row instead of
  // failing as a whole, and page 4's text flag below does the same.
  sql("UPDATE document_pages SET file_size = 'abc' WHERE page_num = 2");
  sql("UPDATE document_pages SET is_pdf = 'yes' WHERE page_num = 4");
  auto pages = catalogue::list_document_pages(conn(), "DOC-000001");
  ASSERT_TRUE(pages) << pages.error();
  // Of the four rows only pages 1 and 3 are left, in number order.
  ASSERT_EQ(pages->size(), 2u);
  EXPECT_EQ((*pages)[0].page_num, 1);
  EXPECT_EQ((*pages)[0].rotation, 90);
  EXPECT_EQ((*pages)[1].page_num, 3);
  // Columns never written come back as nullopt, not as zero.
  EXPECT_EQ((*pages)[1].rotation, std::nullopt);
  EXPECT_EQ((*pages)[1].file_size, std::nullopt);

  // An unknown document is not an error: the listing succeeds with no pages.
  auto none = catalogue::list_document_pages(conn(), "DOC-000404");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// A group's pages in one read: its documents by place, then id; each one's pages by number; other
// groups' pages and unreadable rows left out, as listing each document's pages in turn gives them.
TEST_F(DocumentPages, AGroupsPagesComeInItsDocumentsOrder) {
  // A second group exists so the read must leave out DOC-000004's page in M-2.
  add_group("M-1");
  add_group("M-2");
  // The second argument of store is a page count, as the ids below show: DOC-000003 gets p01 and
  // p02, DOC-000001 p01 to p03, DOC-000002 p01.
  store(make_doc("DOC-000003", "M-1"), 2);
  store(make_doc("DOC-000001", "M-1"), 3);
  store(make_doc("DOC-000002", "M-1"), 1);
  store(make_doc("DOC-000004", "M-2"), 1);
  // DOC-000003 takes place 0 and the rest tie at 1, so DOC-000003 leads and the tie falls to id
  // order: DOC-000001 before DOC-000002.
  sql("UPDATE documents SET sort_order = CASE id WHEN 'DOC-000003' THEN 0 ELSE 1 END");
  // p01 now has number 9, after p03, so within DOC-000001 the order is p03, p01: by number, not by
  // id.
  sql("UPDATE document_pages SET page_num = 9 WHERE id = 'DOC-000001-p01'");
  // p02's unreadable size removes it, which is why DOC-000001 contributes only two ids.
  sql("UPDATE document_pages SET file_size = 'abc' WHERE id = 'DOC-000001-p02'");

  auto pages = catalogue::list_pages_of_group(conn(), "M-1");
  ASSERT_TRUE(pages) << pages.error();
  Ids ids;
  for (const auto& page : *pages) ids.push_back(page.id);
  EXPECT_EQ(ids, (Ids{"DOC-000003-p01", "DOC-000003-p02", "DOC-000001-p03", "DOC-000001-p01", "DOC-000002-p01"}));

  // The same documents' pages fetched document by document must equal the single read exactly,
  // order included.
  auto documents = catalogue::list_group_document_ids(conn(), "M-1");
  ASSERT_TRUE(documents);
  auto each = catalogue::list_pages_of_documents(conn(), *documents);
  ASSERT_TRUE(each);
  Ids one_by_one;
  for (const auto& of_document : *each)
    for (const auto& page : of_document) one_by_one.push_back(page.id);
  EXPECT_EQ(ids, one_by_one);

  // An unknown group gives an empty list, not an error.
  auto none = catalogue::list_pages_of_group(conn(), "M-404");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// Whatever the documents' places hold (ties, negative and large numbers, or values that are no
// whole number and order as SQL orders mixed values), a group's pages come as SQL orders them.
TEST_F(DocumentPages, AGroupsPagesComeAsSqlOrdersThemWhateverThePlaces) {
  add_group("M-1");
  // Page counts 2, 1, 2 and 1 give the six pages checked below; ids are stored out of order so
  // that sorting has work to do.
  store(make_doc("DOC-000002", "M-1"), 2);
  store(make_doc("DOC-000001", "M-1"), 1);
  store(make_doc("DOC-000010", "M-1"), 2);
  store(make_doc("DOC-000003", "M-1"), 1);
  // Each entry is an SQL expression for sort_order: all tied; extreme integers; a mix of text,
  // real and integer; and one NULL.
  const char* const places[] = {
      "0",
      "CASE id WHEN 'DOC-000010' THEN -5 WHEN 'DOC-000001' THEN 9223372036854775807 ELSE 3 END",
      "CASE id WHEN 'DOC-000002' THEN 'x' WHEN 'DOC-000003' THEN 2.5 ELSE 1 END",
      "CASE id WHEN 'DOC-000001' THEN NULL ELSE 7 END",
  };
  for (const char* place : places) {
    // sort_order is NOT NULL: a damaged file is stood in for by a copy of the table without it,
    // which the unqualified name finds first.
    sql("DROP TABLE IF EXISTS temp.documents");
    sql("CREATE TEMP TABLE documents AS SELECT * FROM main.documents");
    sql(std::string("UPDATE temp.documents SET sort_order = ") + place);
    auto pages = catalogue::list_pages_of_group(conn(), "M-1");
    ASSERT_TRUE(pages) << pages.error();
    Ids ids;
    for (const auto& page : *pages) ids.push_back(page.id);
    Ids expected;
    // The expected order comes from SQLite's own ORDER BY over the same rows, so the catalogue
    // must order mixed storage classes exactly as SQL does; a failing step() ends the loop as if
    // the rows had run out.
    auto st = common::sql::Statement::prepare(conn(),
                                              "SELECT p.id FROM documents d JOIN document_pages p ON "
                                              "p.document_id = d.id WHERE d.group_id = 'M-1' "
                                              "ORDER BY d.sort_order, d.id, p.page_num");
    ASSERT_TRUE(st);
    while (st->step().value_or(false)) expected.push_back(st->text(0).value_or(""));
    EXPECT_EQ(ids, expected) << place;
    // Checking for six ids catches the case where both sides are equally empty.
    EXPECT_EQ(ids.size(), 6u);
  }
  // Removes the shadowing table so later statements reach main.documents again.
  sql("DROP TABLE temp.documents");
}

// Each document's pages by number in the order of the ids, whatever order their rows were written
// in: an id given twice gets its pages twice, an unknown id none, an unreadable row is left out.
TEST_F(DocumentPages, SeveralDocumentsPagesComeInTheOrderOfTheIds) {
  store(make_doc("DOC-000001"), 1);
  store(make_doc("DOC-000002"), 2);
  // DOC-000002's pages become 11 and 12, and then a row numbered 1 is added; the row written last
  // must come first.
  sql("UPDATE document_pages SET page_num = page_num + 10 WHERE document_id = 'DOC-000002'");
  sql("INSERT INTO document_pages (id, document_id, page_num, filename, stored_path) "
      "VALUES ('DOC-000002-late', 'DOC-000002', 1, 'f', 's')");
  sql("UPDATE document_pages SET file_size = 'abc' WHERE id = 'DOC-000001-p01'");
  // Known, unknown, known and a repeat: the result holds one list per id, in this order.
  auto each = catalogue::list_pages_of_documents(conn(), {"DOC-000002", "DOC-000404", "DOC-000001", "DOC-000002"});
  ASSERT_TRUE(each) << each.error();
  std::vector<Ids> ids;
  for (const auto& of_document : *each) {
    ids.emplace_back();
    for (const auto& page : of_document) ids.back().push_back(page.id + ":" + std::to_string(page.page_num));
  }
  const Ids second{"DOC-000002-late:1", "DOC-000002-p01:11", "DOC-000002-p02:12"};
  // DOC-000001's only page is unreadable, so its list is empty just like the unknown id's.
  EXPECT_EQ(ids, (std::vector<Ids>{second, {}, {}, second}));
}

TEST_F(DocumentPages, NextNumberGoesAfterTheLastPage) {
  // With pages 1, 2 and 5 the next number is 6, one past the highest, not the gap at 3; a document
  // with no pages starts at 1.
  doc_with_pages({1, 2, 5});
  EXPECT_EQ(next("DOC-000001"), 6);
  EXPECT_EQ(next("DOC-000404"), 1);
  // Numbers are padded to two digits; wider ones are kept whole.
  EXPECT_EQ(catalogue::make_page_id("DOC-000012", 1), "DOC-000012-p01");
  EXPECT_EQ(catalogue::make_page_id("DOC-000012", 123), "DOC-000012-p123");
}

TEST_F(DocumentPages, RenumberClosesGapsInFormerOrder) {
  // Each case gives stored numbers and expected id:new-number pairs. {9, 2, 7} renumbers p02 to 1,
  // p07 to 2 and p09 to 3, whatever the insert order. Zero and negatives keep their order, and the
  // id keeps the raw number, as p-1. No pages is still a success.
  struct Case {
    std::vector<int> numbers;
    Ids expected;
  } cases[] = {
      {{1, 3, 4}, {"DOC-000001-p01:1", "DOC-000001-p03:2", "DOC-000001-p04:3"}},
      {{1, 2, 3}, {"DOC-000001-p01:1", "DOC-000001-p02:2", "DOC-000001-p03:3"}},
      {{9, 2, 7}, {"DOC-000001-p02:1", "DOC-000001-p07:2", "DOC-000001-p09:3"}},
      {{-1, 0}, {"DOC-000001-p-1:1", "DOC-000001-p00:2"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    // Clearing documents lets doc_with_pages store DOC-000001 afresh for each case.
    sql("DELETE FROM documents");
    doc_with_pages(c.numbers);
    ASSERT_TRUE(catalogue::renumber_document_pages(conn(), "DOC-000001"));
    EXPECT_EQ(page_numbers("DOC-000001"), c.expected) << ::testing::PrintToString(c.numbers);
  }
}

// A page moved in from an older document has a smaller rowid than the pages around it, so SQLite
// visits it first; renumbering with one UPDATE then collides with a page still holding the number.
TEST_F(DocumentPages, RenumberWithAPageMovedInFromAnOlderDocument) {
  // DOC-000001's page is created before DOC-000002's three, so its rowid is smaller than theirs.
  store(make_doc("DOC-000001"), 1);
  store(make_doc("DOC-000002"), 3);
  // DOC-000001-p01 moves into DOC-000002 as number 4.
  ASSERT_TRUE(catalogue::update_page_placement(conn(), "DOC-000001-p01", "DOC-000002", 4, std::nullopt));
  // DOC-000002-p02 moves out into the now free number 1 of DOC-000001. DOC-000002 is left with
  // p01:1, p03:3 and DOC-000001-p01:4.
  ASSERT_TRUE(catalogue::update_page_placement(conn(), "DOC-000002-p02", "DOC-000001", 1, std::nullopt));

  // The single-statement renumbering runs inside a savepoint and is always rolled back, so the
  // real call below starts from the same rows.
  sql("SAVEPOINT probe");
  auto single = conn().exec(
      "UPDATE document_pages SET page_num = (SELECT COUNT(*) FROM document_pages AS dp "
      "WHERE dp.document_id = document_pages.document_id AND (dp.page_num < document_pages.page_num "
      "OR (dp.page_num = document_pages.page_num AND dp.rowid <= document_pages.rowid))) "
      "WHERE document_id = 'DOC-000002'");
  sql("ROLLBACK TO probe");
  sql("RELEASE probe");
  // Visiting DOC-000001-p01 first, that UPDATE gives it 3 while p03 still holds 3. If it ever
  // succeeds, the fixture no longer reproduces that order.
  ASSERT_FALSE(single) << "the fixture no longer shows the collision";
  EXPECT_EQ(single.error(), "UNIQUE constraint failed: document_pages.document_id, document_pages.page_num");

  // 1, 3, 4 close up to 1, 2, 3, and the moved page ends last.
  ASSERT_TRUE(catalogue::renumber_document_pages(conn(), "DOC-000002"));
  EXPECT_EQ(page_numbers("DOC-000002"), (Ids{"DOC-000002-p01:1", "DOC-000002-p03:2", "DOC-000001-p01:3"}));
}

TEST_F(DocumentPages, RenumberIsAllOrNothing) {
  doc_with_pages({1, 3, 4});
  // Renumbering 1, 3, 4 must at some point set page 3 to 2, so this trigger makes the call fail
  // part way.
  sql("CREATE TEMP TRIGGER boom BEFORE UPDATE ON document_pages WHEN NEW.page_num = 2 "
      "BEGIN SELECT RAISE(ABORT, 'boom'); END");
  auto r = catalogue::renumber_document_pages(conn(), "DOC-000001");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "boom");
  // The failure leaves no transaction open and every number as it was.
  EXPECT_FALSE(conn().in_transaction());
  EXPECT_EQ(page_numbers("DOC-000001"), (Ids{"DOC-000001-p01:1", "DOC-000001-p03:3", "DOC-000001-p04:4"}));
}

TEST_F(DocumentPages, RenumberInsideTheCallersTransactionRollsBackWithIt) {
  doc_with_pages({2, 5});
  // The caller's transaction must still be open after the call, so renumbering may not commit by
  // itself; the ROLLBACK below undoes its work.
  sql("BEGIN");
  ASSERT_TRUE(catalogue::renumber_document_pages(conn(), "DOC-000001"));
  EXPECT_TRUE(conn().in_transaction());
  EXPECT_EQ(page_numbers("DOC-000001"), (Ids{"DOC-000001-p02:1", "DOC-000001-p05:2"}));
  sql("ROLLBACK");
  EXPECT_EQ(page_numbers("DOC-000001"), (Ids{"DOC-000001-p02:2", "DOC-000001-p05:5"}));
}

TEST_F(DocumentPages, PlacementMovesThePageAndKeepsOrReplacesItsPath) {
  store(make_doc("DOC-000001"), 2);
  store(make_doc("DOC-000002"), 1);
  // Without a new path the stored path is kept, so it still names the page's first document.
  ASSERT_TRUE(catalogue::update_page_placement(conn(), "DOC-000001-p02", "DOC-000002", 2, std::nullopt));
  EXPECT_EQ(text_of("SELECT document_id || ' ' || page_num || ' ' || stored_path FROM document_pages "
                    "WHERE id = 'DOC-000001-p02'"),
            "DOC-000002 2 3_Материалы/_Входящие/DOC-000001_page_2.png");
  ASSERT_TRUE(
      catalogue::update_page_placement(conn(), "DOC-000001-p02", "DOC-000002", 3, std::string("3_Материалы/M1/a.png")));
  EXPECT_EQ(text_of("SELECT page_num || ' ' || stored_path FROM document_pages WHERE id = 'DOC-000001-p02'"),
            "3 3_Материалы/M1/a.png");

  // Number 1 in DOC-000002 belongs to its own page, so the move breaks the unique (document_id,
  // page_num) pair.
  auto taken = catalogue::update_page_placement(conn(), "DOC-000001-p02", "DOC-000002", 1, std::nullopt);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "UNIQUE constraint failed: document_pages.document_id, document_pages.page_num");
  EXPECT_EQ(catalogue::update_page_placement(conn(), "DOC-000001-p02", "DOC-000404", 1, std::nullopt).error(),
            "FOREIGN KEY constraint failed");
  // An unknown page id is not an error: no row changes and the call still succeeds.
  EXPECT_TRUE(catalogue::update_page_placement(conn(), "DOC-000404-p01", "DOC-000002", 9, std::nullopt));
}

// Many pages in one statement: each takes the last path it is given, pages not named and ids
// without a row change nothing.
TEST_F(DocumentPages, StoredPathsTakeEachPagesLastPath) {
  store(make_doc("DOC-000001"), 3);
  const std::string a = "3_Материалы/M1/a.png", b = "3_Материалы/M1/b \"x\".png", c = "3_Материалы/M1/c.png";
  // p01 is named twice, first with a and then with c, and the last one wins. The id without a row
  // changes nothing, and p02 is never named. b holds a space and double quotes and must come back
  // unchanged.
  ASSERT_TRUE(catalogue::update_page_stored_paths(
      conn(), {{"DOC-000001-p01", a}, {"DOC-000001-p03", b}, {"DOC-000404-p01", a}, {"DOC-000001-p01", c}}));
  // Ordered by id, p01, p02, p03 read c, p02's untouched path and b.
  EXPECT_EQ(text_of("SELECT group_concat(stored_path, '|') FROM (SELECT stored_path FROM document_pages ORDER BY id)"),
            c + "|3_Материалы/_Входящие/DOC-000001_page_2.png|" + b);
}

TEST_F(DocumentPages, StoredPathChangesOnlyThatPage) {
  store(make_doc("DOC-000001"), 2);
  // Only p01 changes; p02 keeps the path the fixture gave it.
  ASSERT_TRUE(catalogue::update_page_stored_path(conn(), "DOC-000001-p01", "3_Материалы/M2/x.png"));
  EXPECT_EQ(text_of("SELECT group_concat(stored_path, '|') FROM (SELECT stored_path FROM document_pages ORDER BY id)"),
            "3_Материалы/M2/x.png|3_Материалы/_Входящие/DOC-000001_page_2.png");
}

}  // namespace
