/*
 * Tests the catalogue group store against the fixture's database: inserting, looking groups up by
 * id and by name, listing with document counts, strict column reads, updates, renames, deletes,
 * and how with_transaction rolls back. Each test seeds rows through the fixture helpers put_group,
 * put_document and sql, then calls a catalogue function on conn() and reads the result back. Store
 * calls return a Result that is false with error() on failure. Lookups wrap an optional inside
 * that Result, so the tests check both levels: that the query ran and that the row exists. Times
 * the store writes as "now" read back as kFixedTimeText under this fixture.
 */
#include <gtest/gtest.h>

#include "common/sqlite.hpp"
#include "core/catalogue/group_ids.hpp"
#include "core/catalogue/groups.hpp"
#include "groups_fixture.hpp"

namespace groups_test {
namespace {

// Adds nothing to GroupsTest and only gives the record tests their own suite name.
class GroupRecordsTest : public GroupsTest {};

// The group that insert_group returns must match what get_group later reads for the same id.
TEST_F(GroupRecordsTest, InsertedGroupReadsBackAsReturned) {
  auto g = catalogue::insert_group(conn(), kMaterials, "  Поставка 1 ");
  ASSERT_TRUE(g) << g.error();
  // The first group inserted into an empty Materials section gets number 1: the letter M, a dash
  // and six digits.
  EXPECT_EQ(g->id, "M-000001");
  // No trimming happens on insert, so leading and trailing spaces survive.
  EXPECT_EQ(g->name, "  Поставка 1 ");  // stored as given
  EXPECT_FALSE(g->is_incoming);
  EXPECT_FALSE(g->folder_path);
  EXPECT_EQ(g->created_at, kFixedTimeText);
  EXPECT_EQ(g->updated_at, kFixedTimeText);

  auto read = catalogue::get_group(conn(), g->id);
  ASSERT_TRUE(read) << read.error();
  // The outer check shows the query ran; this one shows the row was found.
  ASSERT_TRUE(*read);
  EXPECT_EQ((*read)->name, g->name);
  EXPECT_EQ((*read)->section_id, kMaterials);
  EXPECT_EQ((*read)->created_at, kFixedTimeText);
  EXPECT_EQ((*read)->doc_count, 0);

  // An unknown id is not an error: the call succeeds and holds an empty optional.
  auto missing = catalogue::get_group(conn(), "M-000099");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

// Matching is byte for byte: "бетон" differs in case and "Бетон " has a trailing space, so neither
// is found, and a name is looked up only within the given section.
TEST_F(GroupRecordsTest, FindByNameIsExactAndPerSection) {
  put_group("M-000001", kMaterials, "Бетон", false);
  put_group("M-000002", kMaterials, "Арматура", true);
  put_group("S-000001", kSchemes, "Схема", false);

  struct Case {
    const char* section;
    const char* name;
    const char* found;  // nullptr: none
  };
  // Each case gives a section, a name and the id expected, or nullptr when no group may match.
  const Case cases[] = {
      {kMaterials, "Бетон", "M-000001"}, {kMaterials, "бетон", nullptr},  {kMaterials, "Бетон ", nullptr},
      {kSchemes, "Бетон", nullptr},      {kSchemes, "Схема", "S-000001"}, {kMaterials, "Арматура", "M-000002"},
  };
  for (const auto& c : cases) {
    auto g = catalogue::find_group_by_name(conn(), c.section, c.name);
    ASSERT_TRUE(g) << g.error();
    if (c.found) {
      ASSERT_TRUE(*g) << c.name;
      EXPECT_EQ((*g)->id, c.found);
    } else {
      EXPECT_FALSE(*g) << c.name;
    }
  }
  // Only groups flagged incoming are found here: "Бетон" exists but is not incoming, so the result
  // is empty.
  auto confirmed = catalogue::find_incoming_group_by_name(conn(), kMaterials, "Бетон");
  ASSERT_TRUE(confirmed);
  EXPECT_FALSE(*confirmed);
  auto incoming = catalogue::find_incoming_group_by_name(conn(), kMaterials, "Арматура");
  ASSERT_TRUE(incoming && *incoming);
  EXPECT_TRUE((*incoming)->is_incoming);
}

// The listing must count each group's documents and sort names by their raw bytes, with no locale
// collation.
TEST_F(GroupRecordsTest, ListingCountsDocumentsAndOrdersNamesByBytes) {
  // Digits, Latin capitals, Latin small, then Cyrillic: Ё before А, я before ё.
  const char* names[] = {"ё", "я", "а", "А", "Ё", "b", "B", "1"};
  // n runs from 1 to 8, so the ids are M-000001 to M-000008 and "я" is M-000002, "Ё" is M-000005.
  int n = 0;
  for (const char* name : names) {
    ++n;
    // Every second group is marked incoming, which shows the flag changes neither the order nor
    // the counts.
    put_group(catalogue::format_group_id('M', n), kMaterials, name, n % 2 == 0);
  }
  // A group in another section must not appear in the Materials listing.
  put_group("S-000001", kSchemes, "другой раздел", false);
  // Two documents go in M-000002 and one in M-000005, which gives the "я:2" and "Ё:1" expected
  // below.
  put_document("M-000002", {});
  put_document("M-000002", {});
  put_document("M-000005", {});

  // A row without an id (written by another tool: a text primary key takes NULL) is not counted.
  sql("INSERT INTO documents (id, group_id) VALUES (NULL, 'M-000002'), (NULL, 'M-000003')");

  // The NULL-id rows inserted above would raise "я" to 3 and "а" (M-000003) to 1 if they were
  // counted.
  auto list = catalogue::list_groups_with_counts(conn(), kMaterials);
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> got;
  for (const auto& g : *list) got.push_back(g.name + ":" + std::to_string(g.doc_count));
  // In UTF-8, "Ё" is D0 81 and "А" is D0 90, so "Ё" sorts before every other Cyrillic capital,
  // while "ё" (D1 91) comes after "я" (D1 8F).
  EXPECT_EQ(got, (std::vector<std::string>{"1:0", "B:0", "b:0", "Ё:1", "А:0", "а:0", "я:2", "ё:0"}));
  EXPECT_EQ((*list)[0].created_at, kFixedTimeText);  // created_at, updated_at read after the count
  EXPECT_EQ((*list)[0].updated_at, kFixedTimeText);

  // A section with no groups gives an empty list, not an error.
  auto empty = catalogue::list_groups_with_counts(conn(), "2_Протоколы");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// A row the reader cannot convert is skipped by the listing, but reading that row alone fails with
// an error.
TEST_F(GroupRecordsTest, UnreadableRowIsLeftOutOfTheListingButFailsASingleRead) {
  put_group("M-000001", kMaterials, "good", false);
  put_group("M-000002", kMaterials, "bad volume", false);
  // REAL affinity cannot turn 'много' into a number, so the value stays stored as text.
  sql("UPDATE groups SET volume = 'много' WHERE id = 'M-000002'");
  auto list = catalogue::list_groups_with_counts(conn(), kMaterials);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, "M-000001");
  auto bad = catalogue::get_group(conn(), "M-000002");
  ASSERT_FALSE(bad);
  // The message's form is tested with the statement reader; here it names the unreadable column,
  // wherever the column stands in the query.
  EXPECT_EQ(bad.error().rfind("Invalid column type Text at index: ", 0), 0u) << bad.error();
  EXPECT_TRUE(bad.error().ends_with(", name: volume")) << bad.error();
}

TEST_F(GroupRecordsTest, ColumnsAreReadStrictly) {
  put_group("M-000001", kMaterials, "a", false);
  // 12 is stored as an integer in a REAL column, and 7 is stored in the flag column; both must
  // read back.
  sql("UPDATE groups SET volume = 12, is_incoming = 7 WHERE id = 'M-000001'");
  auto g = catalogue::get_group(conn(), "M-000001");
  ASSERT_TRUE(g && *g);
  EXPECT_EQ((*g)->volume, 12.0);   // an integer is converted
  EXPECT_TRUE((*g)->is_incoming);  // any non-zero value

  // Column affinity turns '1' into 1 and 5 into '5'; what stays of another class is a read error.
  const char* wrong[] = {"supplier = x'41'", "is_incoming = 'да'", "is_incoming = 1.5", "volume = x'00'",
                         "created_at = x'41'"};
  // Each change stores one value of a class the reader rejects, then the read must fail.
  for (const char* change : wrong) {
    sql(std::string("UPDATE groups SET ") + change + " WHERE id = 'M-000001'");
    EXPECT_FALSE(catalogue::get_group(conn(), "M-000001")) << change;
    // Resets every column any case touches, so the next case starts from a readable row;
    // created_at 'x' reads fine because only the storage class is checked, not the time format.
    sql("UPDATE groups SET supplier = NULL, is_incoming = 0, volume = NULL, created_at = 'x'");
    EXPECT_TRUE(catalogue::get_group(conn(), "M-000001")) << change;
  }
}

// update_group_record writes the editable fields, keeps id, section and creation time, and stamps
// updated_at with now.
TEST_F(GroupRecordsTest, UpdateWritesEditableFieldsOnly) {
  // The seeded row is incoming, has a folder path and has a known creation time, so every later
  // change is visible.
  put_group("M-000001", kMaterials, "old", true, std::string("3_Материалы/_Входящие"), "2020-01-01 00:00:00");
  records::Group g;
  g.id = "M-000001";
  g.section_id = kSchemes;  // not written
  g.name = "Поставка";
  g.is_incoming = false;
  g.folder_path = "3_Материалы/M001";
  g.supplier = "ООО Бетон";
  g.note = "";
  g.material_category = "Бетон";
  g.material_subtype = "B25";
  g.organization = "org";
  // An impossible date is stored as given; the store does not check date values.
  g.received_date = "2026-02-30";
  g.volume = 12.5;
  g.unit = "м3";
  // doc_count is not written; the read below counts the group's documents and gets 0.
  g.doc_count = 7;
  g.created_at = "1999-01-01 00:00:00";  // not written
  g.updated_at = "1999-01-01 00:00:00";  // replaced by now
  ASSERT_TRUE(catalogue::update_group_record(conn(), g));

  auto read = catalogue::get_group(conn(), "M-000001");
  ASSERT_TRUE(read && *read);
  const auto& r = **read;
  EXPECT_EQ(r.section_id, kMaterials);
  EXPECT_EQ(r.created_at, "2020-01-01 00:00:00");
  EXPECT_EQ(r.updated_at, kFixedTimeText);
  EXPECT_EQ(r.name, "Поставка");
  EXPECT_FALSE(r.is_incoming);
  EXPECT_EQ(r.folder_path, "3_Материалы/M001");
  EXPECT_EQ(r.supplier, "ООО Бетон");
  EXPECT_EQ(r.note, "");  // an empty text stays present
  EXPECT_EQ(r.material_category, "Бетон");
  EXPECT_EQ(r.material_subtype, "B25");
  EXPECT_EQ(r.organization, "org");
  EXPECT_EQ(r.received_date, "2026-02-30");
  EXPECT_EQ(r.volume, 12.5);
  EXPECT_EQ(r.unit, "м3");
  EXPECT_EQ(r.doc_count, 0);

  // Clearing optional fields must store NULL, not leave the earlier values in place.
  g.supplier.reset();
  g.volume.reset();
  ASSERT_TRUE(catalogue::update_group_record(conn(), g));
  read = catalogue::get_group(conn(), "M-000001");
  EXPECT_FALSE((*read)->supplier);
  EXPECT_FALSE((*read)->volume);

  g.id = "M-000099";  // no such row: success, nothing changes
  EXPECT_TRUE(catalogue::update_group_record(conn(), g));
}

// Names are trimmed of Unicode whitespace, and a name that trims to nothing leaves the row
// untouched, including updated_at.
TEST_F(GroupRecordsTest, RenameTrimsAndIgnoresBlankNames) {
  put_group("M-000001", kMaterials, "old", false, std::nullopt, "2020-01-01 00:00:00");
  // Gives updated_at a known old value, so it shows when a blank rename leaves it alone.
  sql("UPDATE groups SET updated_at = '2020-01-01 00:00:00'");
  // The third blank is a no-break space, a tab and a newline, so whitespace beyond ASCII space
  // counts as blank.
  for (const char* blank : {"", "   ", "\u00A0\t\n"}) {
    ASSERT_TRUE(catalogue::rename_group(conn(), "M-000001", blank));
    auto g = catalogue::get_group(conn(), "M-000001");
    EXPECT_EQ((*g)->name, "old");
    EXPECT_EQ((*g)->updated_at, "2020-01-01 00:00:00");
  }
  // The ideographic space and the tab are trimmed from the ends, and the inner space stays.
  ASSERT_TRUE(catalogue::rename_group(conn(), "M-000001", "\u3000 Новое имя \t"));
  auto g = catalogue::get_group(conn(), "M-000001");
  EXPECT_EQ((*g)->name, "Новое имя");
  EXPECT_EQ((*g)->updated_at, kFixedTimeText);
  // Renaming an id that does not exist succeeds and changes nothing.
  EXPECT_TRUE(catalogue::rename_group(conn(), "M-000099", "x"));
}

// Deleting a group keeps its documents and their pages and only clears the documents' group_id.
TEST_F(GroupRecordsTest, DeleteLeavesTheDocumentsWithoutGroup) {
  put_group("M-000001", kMaterials, "a", false);
  // put_document returns the new document's id and stores one page with the given file name and
  // path.
  auto doc = put_document("M-000001", {{"a.jpg", "3_Материалы/_Входящие/a.jpg"}});
  ASSERT_TRUE(catalogue::delete_group_record(conn(), "M-000001"));
  EXPECT_FALSE(*catalogue::get_group(conn(), "M-000001"));
  auto d = catalogue::get_document(conn(), doc);
  ASSERT_TRUE(d && *d);
  EXPECT_FALSE((*d)->group_id);
  // The page row and its stored path remain after the group is gone.
  EXPECT_EQ(stored_paths(doc).size(), 1u);
  // Deleting the same group again is not an error.
  EXPECT_TRUE(catalogue::delete_group_record(conn(), "M-000001"));
}

// read_incoming_group_row builds an incoming group from a row that has only id, section_id and
// name; fields not selected stay empty even when the table holds them, as the folder path here
// does.
TEST_F(GroupRecordsTest, IncomingRowReadGivesAnIncomingGroupWithNothingElse) {
  put_group("M-000001", kMaterials, "Входящие", true, std::string("3_Материалы/_Входящие"));
  auto st = common::sql::Statement::prepare(conn(), "SELECT id, section_id, name FROM groups");
  ASSERT_TRUE(st);
  // step yields true when it lands on a row.
  ASSERT_TRUE(*st->step());
  auto g = catalogue::read_incoming_group_row(*st);
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g->id, "M-000001");
  EXPECT_EQ(g->name, "Входящие");
  EXPECT_TRUE(g->is_incoming);
  EXPECT_FALSE(g->folder_path);
  EXPECT_EQ(g->created_at, "");
}

// The store transaction: all or nothing, and the connection is usable afterwards.
class StoreTransactionTest : public GroupsTest {};

// The trigger aborts only the second rename, so the transaction must undo the first one too.
TEST_F(StoreTransactionTest, AFailedWriteRollsBackEveryEarlierWrite) {
  put_group("M-000001", kMaterials, "a", false);
  put_group("M-000002", kMaterials, "b", false);
  sql("CREATE TRIGGER boom BEFORE UPDATE ON groups WHEN NEW.id = 'M-000002' BEGIN SELECT RAISE(ABORT,'boom'); END");
  auto result = common::sql::with_transaction(conn(), [&]() -> common::Status {
    if (auto r = catalogue::rename_group(conn(), "M-000001", "changed"); !r) return r;
    return catalogue::rename_group(conn(), "M-000002", "changed");
  });
  ASSERT_FALSE(result);
  // The error is the trigger's RAISE message, passed through unchanged.
  EXPECT_EQ(result.error(), "boom");
  EXPECT_FALSE(conn().in_transaction());
  EXPECT_EQ((*catalogue::get_group(conn(), "M-000001"))->name, "a");

  // A new transaction on the same connection succeeds, so the rollback left the connection usable.
  auto next =
      common::sql::with_transaction(conn(), [&] { return catalogue::rename_group(conn(), "M-000001", "again"); });
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ((*catalogue::get_group(conn(), "M-000001"))->name, "again");
}

// When the body returns its own failure, the earlier rename is rolled back and the body's error
// becomes the result, here for a Result<int> body.
TEST_F(StoreTransactionTest, ABodyErrorOfItsOwnRollsBackAndIsTheResult) {
  put_group("M-000001", kMaterials, "a", false);
  auto result = common::sql::with_transaction(conn(), [&]() -> common::Result<int> {
    if (auto r = catalogue::rename_group(conn(), "M-000001", "changed"); !r) return common::fail(r.error());
    return common::fail("stopped");
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "stopped");
  EXPECT_EQ((*catalogue::get_group(conn(), "M-000001"))->name, "a");
}

// The inner call fails because a transaction is already open; the outer call then rolls back and
// reports that error.
TEST_F(StoreTransactionTest, TransactionsDoNotNest) {
  auto result = common::sql::with_transaction(conn(), [&]() -> common::Status {
    return common::sql::with_transaction(conn(), [] { return common::Status(); });
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cannot start a transaction within a transaction");
  EXPECT_FALSE(conn().in_transaction());
}

TEST_F(StoreTransactionTest, AFailedCommitRollsBackAndIsTheResult) {
  // A deferred foreign key is checked at COMMIT: the commit fails and nothing stays written.
  sql("CREATE TABLE parent (id TEXT PRIMARY KEY)");
  // A DEFERRABLE INITIALLY DEFERRED foreign key lets the INSERT succeed, and the check fails only
  // at COMMIT.
  sql("CREATE TABLE child (id TEXT, parent_id TEXT REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
  put_group("M-000001", kMaterials, "a", false);
  auto result = common::sql::with_transaction(conn(), [&]() -> common::Status {
    if (auto r = catalogue::rename_group(conn(), "M-000001", "changed"); !r) return r;
    return common::sql::execute(conn(), "INSERT INTO child VALUES ('c', 'nobody')");
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "FOREIGN KEY constraint failed");
  // After the failed commit the transaction is closed and the rename is undone.
  EXPECT_FALSE(conn().in_transaction());
  EXPECT_EQ((*catalogue::get_group(conn(), "M-000001"))->name, "a");
}

}  // namespace
}  // namespace groups_test
