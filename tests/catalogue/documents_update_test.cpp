/*
 * Tests editing, status changes, reassignment to a group, page recounting and deletion of
 * documents. DocumentUpdates adds a get helper that reads a document back and records a failure
 * when it is absent. The fixture clock is advanced before the edits so that a changed updated_at
 * can be told apart from the stored one. The asserts show which fields an edit may change, that
 * reassigned positions count on from the target group's largest, and that deletion leaves gaps
 * instead of renumbering.
 */
#include <gtest/gtest.h>

#include "core/catalogue/document_delete.hpp"
#include "core/catalogue/document_updates.hpp"
#include "documents_fixture.hpp"

namespace {

using docs_test::make_doc;

class DocumentUpdates : public docs_test::StoreTest {
 protected:
  // Returns a default Document when the read fails or finds nothing, so later checks fail on its
  // fields instead of dereferencing an empty result.
  records::Document get(const std::string& id) {
    auto d = catalogue::get_document(conn(), id);
    EXPECT_TRUE(d && d->has_value()) << id;
    return d && d->has_value() ? **d : records::Document{};
  }
};

TEST_F(DocumentUpdates, SavingWritesEditableFieldsOnly) {
  add_group("M-000001");
  add_group("M-000002");
  records::Document d = make_doc("DOC-000001", "M-000001");
  d.manufacturer = "Завод";
  d.page_count = 2;
  d.original_name = "scan.pdf";
  auto stored = store(d, 2);
  clock.advance(std::chrono::seconds(90));

  // Every field is changed on the copy. The reads below show that group, manufacturer, doc_number,
  // ocr_confidence and status are written, while page_count, sort_order, original_name and
  // created_at keep their stored values.
  records::Document edited = stored;
  edited.group_id = "M-000002";
  edited.manufacturer.reset();
  edited.doc_number = "№ 15";
  edited.ocr_confidence = 0.5;
  edited.status = "recognized";
  edited.page_count = 40;
  edited.sort_order = 12;
  edited.original_name = "other.pdf";
  edited.created_at = "2000-01-01 00:00:00";
  edited.updated_at = "2000-01-01 00:00:00";
  ASSERT_TRUE(catalogue::update_document_record(conn(), edited));

  auto got = get("DOC-000001");
  EXPECT_EQ(got.group_id, "M-000002");
  EXPECT_EQ(got.manufacturer, std::nullopt);
  EXPECT_EQ(got.doc_number, "№ 15");
  EXPECT_EQ(got.ocr_confidence, 0.5);
  EXPECT_EQ(got.status, "recognized");
  EXPECT_EQ(got.page_count, 2);
  // Changing the group through this update does not renumber the position: it stays 0.
  EXPECT_EQ(got.sort_order, 0);
  EXPECT_EQ(got.original_name, "scan.pdf");
  EXPECT_EQ(got.created_at, stored.created_at);
  // updated_at is the clock after the 90-second advance, not the 2000 value handed in.
  EXPECT_EQ(got.updated_at, clock.text());

  // A group id that does not exist is refused by the foreign key.
  edited.group_id = "M-000404";
  EXPECT_EQ(catalogue::update_document_record(conn(), edited).error(), "FOREIGN KEY constraint failed");
}

// The status text is stored as given. An unknown id updates no row and the call still succeeds.
TEST_F(DocumentUpdates, StatusIsWrittenUnchangedAndMissingIdsAreNoFailure) {
  store(make_doc("DOC-000001"));
  clock.advance(std::chrono::seconds(5));
  ASSERT_TRUE(catalogue::set_document_status(conn(), "DOC-000001", "verified"));
  EXPECT_EQ(get("DOC-000001").status, "verified");
  EXPECT_EQ(get("DOC-000001").updated_at, clock.text());
  EXPECT_TRUE(catalogue::set_document_status(conn(), "DOC-000404", "verified"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 1);
}

TEST_F(DocumentUpdates, AssignAppendsInListOrder) {
  add_group("M-000001");
  add_group("M-000002");
  add_group("M-000003");
  sql("INSERT INTO documents (id, group_id, sort_order) VALUES ('DOC-000001', 'M-000001', 3), "
      "('DOC-000002', 'M-000002', 0), ('DOC-000004', NULL, 0)");
  // Positions count on from M-000001's largest, 3, one per listed id in list order, and an unknown
  // id does not fail the call.
  ASSERT_TRUE(catalogue::assign_documents_to_group(conn(), {"DOC-000004", "DOC-000404", "DOC-000002"}, "M-000001"));
  EXPECT_EQ(get("DOC-000004").sort_order, 4);
  EXPECT_EQ(get("DOC-000002").sort_order, 6);  // the missing id used up position 5
  EXPECT_EQ(get("DOC-000002").group_id, "M-000001");

  // In an empty target group the first position is 0, whatever the old one was (3 here).
  ASSERT_TRUE(catalogue::assign_documents_to_group(conn(), {"DOC-000001"}, "M-000003"));
  EXPECT_EQ(get("DOC-000001").sort_order, 0);
  EXPECT_EQ(get("DOC-000001").group_id, "M-000003");
}

// With both tables dropped, any read would fail with a different message, so getting this one
// proves the empty list is checked first.
TEST_F(DocumentUpdates, AssignRefusesAnEmptyListBeforeReading) {
  sql("DROP TABLE document_pages");
  sql("DROP TABLE documents");
  auto r = catalogue::assign_documents_to_group(conn(), {}, "M-000001");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No documents selected");
}

// The result comes from the page rows, not the stored page_count: after page 2 of 3 is deleted it
// is 2, and that is written back. An unknown id gives 0 rather than an error.
TEST_F(DocumentUpdates, RefreshPageCountCountsRows) {
  records::Document d = make_doc("DOC-000001");
  d.page_count = 3;
  store(d, 3);
  sql("DELETE FROM document_pages WHERE id = 'DOC-000001-p02'");
  auto n = catalogue::refresh_page_count(conn(), "DOC-000001");
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(get("DOC-000001").page_count, 2);
  auto missing = catalogue::refresh_page_count(conn(), "DOC-000404");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, 0);
}

class DocumentDelete : public docs_test::StoreTest {};

// Deleting the middle document removes its three pages but leaves the group. The remaining
// positions 0 and 2 are not closed up, and a new document still goes after the largest seen, at 3.
TEST_F(DocumentDelete, PagesGoWithTheDocumentAndPositionsKeepTheirGap) {
  add_group("M-000001");
  store(make_doc("DOC-000001", "M-000001"), 1);
  store(make_doc("DOC-000002", "M-000001"), 3);
  store(make_doc("DOC-000003", "M-000001"), 1);

  ASSERT_TRUE(catalogue::delete_document_record(conn(), "DOC-000002"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM document_pages WHERE document_id = 'DOC-000002'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM document_pages"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups"), 1);
  EXPECT_EQ(text_of("SELECT group_concat(sort_order) FROM (SELECT sort_order FROM documents ORDER BY sort_order)"),
            "0,2");
  EXPECT_EQ(store(make_doc("DOC-000004", "M-000001")).sort_order, 3);

  // Deleting an id that no longer exists succeeds.
  EXPECT_TRUE(catalogue::delete_document_record(conn(), "DOC-000002"));
}

// A failing page delete stops the whole delete: the document and both its pages remain.
TEST_F(DocumentDelete, DatabaseErrorKeepsDocumentAndPages) {
  store(make_doc("DOC-000001"), 2);
  sql("CREATE TEMP TRIGGER boom BEFORE DELETE ON document_pages BEGIN SELECT RAISE(ABORT, 'boom'); END");
  auto r = catalogue::delete_document_record(conn(), "DOC-000001");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "boom");
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM document_pages"), 2);
}

}  // namespace
