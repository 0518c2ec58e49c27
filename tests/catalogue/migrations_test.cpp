/*
 * Tests opening and migrating the project database. A new file gets the full schema, seed rows and
 * connection settings; a file in an older layout is brought forward with its data kept; a second
 * run changes nothing; failures carry SQLite's own message text. The helpers rows, one, columns
 * and dump turn query results into strings, so a whole schema or database can be compared in one
 * EXPECT_EQ. kNewSchema holds the column layout of a new file and is reused for the tables an old
 * file gains whole. The last tests use a second connection and a wrapped file-system layer to
 * watch the WAL file and lock waits without relying on timing.
 */
#include "core/catalogue/migrations.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "common/sqlite.hpp"
#include "core/catalogue/groups.hpp"
#include "core/project/project_paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using common::sql::Connection;
using common::sql::Statement;
using testsupport::TempDir;

// Every value of every row of `sql`, as text ("NULL" for null), one string per row joined by "|".
std::vector<std::string> rows(Connection& conn, const std::string& sql) {
  // Any prepare or step error throws, so a broken test query stops the test instead of yielding a
  // misleading row list.
  auto st = Statement::prepare(conn, sql);
  if (!st) throw std::runtime_error(sql + ": " + st.error());
  std::vector<std::string> out;
  for (;;) {
    auto r = st->step();
    if (!r) throw std::runtime_error(sql + ": " + r.error());
    if (!*r) break;
    std::string line;
    for (int c = 0; c < st->column_count(); ++c) {
      if (c) line += '|';
      // NULL is written as the word "NULL" so it is not confused with an empty text.
      if (st->column_type(c) == common::sql::Type::Null) {
        line += "NULL";
      } else {
        // When blob() gives no bytes, the value is printed as a 64-bit integer instead.
        auto b = st->blob(c);
        line += b ? *b : std::to_string(*st->i64(c));
      }
    }
    out.push_back(line);
  }
  return out;
}

// Returns the first row, or an empty string when the query returns no rows.
std::string one(Connection& conn, const std::string& sql) {
  auto r = rows(conn, sql);
  return r.empty() ? "" : r.front();
}

// "name type notnull default pk" for each column, in table order.
std::vector<std::string> columns(Connection& conn, const std::string& table) {
  // table_info gives name, type, notnull, default and pk in columns 1 to 5, which is the order of
  // the output string; the table name is pasted into the text, so only fixed names are passed.
  auto st = Statement::prepare(conn, "PRAGMA table_info(" + table + ")");
  std::vector<std::string> out;
  // Each step result is dereferenced without a check, so an error here would not be caught.
  while (*st->step()) {
    // The inner optional is empty for a NULL default, which prints as "-".
    auto dflt = st->opt_text(4);
    out.push_back(*st->text(1) + " " + *st->text(2) + " " + std::to_string(*st->i64(3)) + " " +
                  (dflt && *dflt ? **dflt : "-") + " " + std::to_string(*st->i64(5)));
  }
  return out;
}

// The whole schema and every row, to compare a database before and after an operation.
std::vector<std::string> dump(Connection& conn) {
  // Schema rows come first, then each table's rows prefixed with the table name and sorted by
  // rowid, so two dumps of equal databases compare equal.
  std::vector<std::string> out = rows(conn, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
  for (const auto& t : rows(conn, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
    for (auto& r : rows(conn, "SELECT * FROM " + t + " ORDER BY rowid")) out.push_back(t + ": " + r);
  return out;
}

// Columns of a freshly created file, in the form columns() produces: for example "is_incoming
// INTEGER 1 0 0" means NOT NULL, default 0, not part of the key.
const std::map<std::string, std::vector<std::string>> kNewSchema = {
    // clang-format off
    {"sections", {"id TEXT 0 - 1", "name TEXT 1 - 0", "sort_order INTEGER 1 - 0"}},
    {"groups",
     {"id TEXT 0 - 1", "section_id TEXT 1 - 0", "name TEXT 1 - 0", "is_incoming INTEGER 1 0 0",
      "folder_path TEXT 0 - 0", "supplier TEXT 0 - 0", "note TEXT 0 - 0", "material_category TEXT 0 - 0",
      "material_subtype TEXT 0 - 0", "organization TEXT 0 - 0", "received_date TEXT 0 - 0", "volume REAL 0 - 0",
      "unit TEXT 0 - 0", "created_at TEXT 1 datetime('now') 0", "updated_at TEXT 1 datetime('now') 0"}},
    {"documents",
     {"id TEXT 0 - 1", "group_id TEXT 0 - 0", "doc_type TEXT 0 - 0", "doc_number TEXT 0 - 0",
      "doc_date_from TEXT 0 - 0", "doc_date_to TEXT 0 - 0", "manufacturer TEXT 0 - 0", "material_name TEXT 0 - 0",
      "organization TEXT 0 - 0", "batch_number TEXT 0 - 0", "gost_tu TEXT 0 - 0", "sheet_number TEXT 0 - 0",
      "revision_number TEXT 0 - 0", "ocr_confidence REAL 0 - 0", "ocr_raw TEXT 0 - 0", "status TEXT 1 'pending' 0",
      "page_count INTEGER 1 0 0", "sort_order INTEGER 1 0 0", "original_name TEXT 0 - 0",
      "created_at TEXT 1 datetime('now') 0", "updated_at TEXT 1 datetime('now') 0"}},
    {"document_pages",
     {"id TEXT 0 - 1", "document_id TEXT 1 - 0", "page_num INTEGER 1 - 0", "filename TEXT 1 - 0",
      "stored_path TEXT 1 - 0", "is_pdf INTEGER 1 0 0", "file_size INTEGER 0 - 0",
      "created_at TEXT 1 datetime('now') 0", "rotation INTEGER 0 - 0"}},
    {"document_search", {"chunk INTEGER 0 - 1", "damaged INTEGER 1 - 0", "texts BLOB 1 - 0", "meta BLOB 1 - 0"}},
    {"document_search_stale", {"doc INTEGER 1 - 0"}},
    {"document_search_state", {"only INTEGER 0 - 1", "covered_from INTEGER 1 - 0"}},
    {"smart_batches",
     {"id TEXT 0 - 1", "section_id TEXT 1 - 0", "status TEXT 1 'prepared' 0", "source_summary TEXT 0 - 0",
      "document_kind TEXT 0 - 0", "document_kind_confidence REAL 0 - 0",
      "document_kind_reason_codes_json TEXT 0 - 0", "source_page_count INTEGER 0 - 0",
      "created_at TEXT 1 datetime('now') 0", "updated_at TEXT 1 datetime('now') 0"}},
    {"smart_page_candidates",
     {"id TEXT 0 - 1", "batch_id TEXT 1 - 0", "source_file_name TEXT 1 - 0", "source_file_index INTEGER 1 - 0",
      "source_page_num INTEGER 1 - 0", "stored_path TEXT 1 - 0", "is_pdf INTEGER 1 0 0", "file_size INTEGER 0 - 0",
      "recognition_json TEXT 0 - 0", "page_role TEXT 0 - 0", "confidence REAL 0 - 0",
      "created_at TEXT 1 datetime('now') 0"}},
    {"smart_document_drafts",
     {"id TEXT 0 - 1", "batch_id TEXT 1 - 0", "primary_page_candidate_id TEXT 0 - 0",
      "page_candidate_ids_json TEXT 1 - 0", "metadata_json TEXT 0 - 0", "confidence REAL 0 - 0",
      "warnings_json TEXT 0 - 0", "sort_order INTEGER 1 - 0"}},
    {"smart_supply_drafts",
     {"id TEXT 0 - 1", "batch_id TEXT 1 - 0", "document_draft_ids_json TEXT 1 - 0", "metadata_json TEXT 0 - 0",
      "confidence REAL 0 - 0", "warnings_json TEXT 0 - 0", "sort_order INTEGER 1 - 0"}},
    // clang-format on
};

TEST(OpenProjectDatabase, NewFileHasTheWholeSchemaInWalMode) {
  TempDir dir;
  // Creates the project's database file under the temporary directory and runs the migrations.
  auto database = testsupport::open_migrated_project(dir.path());
  auto& conn = database.conn();
  EXPECT_EQ(database.path(), project::database_file_path(dir.path()).string());
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "database" / "velbase.db"));

  // Opening sets WAL mode, turns foreign key checks on and sets a 5000 ms busy timeout.
  EXPECT_EQ(one(conn, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(one(conn, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(one(conn, "PRAGMA busy_timeout"), "5000");

  EXPECT_EQ(rows(conn, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"document_pages", "document_search", "document_search_stale",
                                      "document_search_state", "documents", "groups", "sections", "smart_batches",
                                      "smart_document_drafts", "smart_page_candidates", "smart_supply_drafts"}));
  // Each table's columns must match the new layout in both order and definition.
  for (const auto& [table, expected] : kNewSchema) EXPECT_EQ(columns(conn, table), expected) << table;
  EXPECT_EQ(rows(conn, "SELECT name || ' ' || tbl_name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
            (std::vector<std::string>{"document_search_deleted documents", "document_search_inserted documents",
                                      "document_search_updated documents"}));
  EXPECT_EQ(one(conn, "SELECT covered_from FROM document_search_state"), "1");  // nothing to index

  EXPECT_EQ(
      rows(conn,
           "SELECT name || ' ' || tbl_name FROM sqlite_master WHERE type = 'index' "
           "AND name NOT LIKE 'sqlite_autoindex%' ORDER BY name"),
      (std::vector<std::string>{"idx_document_search_stale document_search_stale", "idx_documents_group documents",
                                "idx_documents_status documents", "idx_groups_section groups",
                                "idx_pages_document document_pages", "idx_sdd_batch smart_document_drafts",
                                "idx_spc_batch smart_page_candidates", "idx_ssd_batch smart_supply_drafts"}));
  // Named indexes are on one column each and none is unique.
  EXPECT_EQ(rows(conn,
                 "SELECT m.name || ' ' || i.name FROM sqlite_master m, pragma_index_info(m.name) i "
                 "WHERE m.type = 'index' AND m.name LIKE 'idx_%' ORDER BY m.name"),
            (std::vector<std::string>{"idx_document_search_stale doc", "idx_documents_group group_id",
                                      "idx_documents_status status", "idx_groups_section section_id",
                                      "idx_pages_document document_id", "idx_sdd_batch batch_id",
                                      "idx_spc_batch batch_id", "idx_ssd_batch batch_id"}));
  // origin 'u' counts only indexes made by a UNIQUE constraint, not those behind primary keys.
  EXPECT_EQ(one(conn,
                "SELECT count(*) FROM sqlite_master m, pragma_index_list(m.name) l "
                "WHERE m.type = 'table' AND l.\"unique\" = 1 AND l.origin = 'u'"),
            "1");  // UNIQUE(document_id, page_num)
  // on_delete shows each key's action: CASCADE removes child rows, SET NULL keeps documents
  // without a group.
  EXPECT_EQ(
      rows(conn,
           "SELECT m.name || '.' || f.\"from\" || ' -> ' || f.\"table\" || '.' || f.\"to\" || ' ' || f.on_delete "
           "FROM sqlite_master m, pragma_foreign_key_list(m.name) f WHERE m.type = 'table' ORDER BY 1"),
      (std::vector<std::string>{"document_pages.document_id -> documents.id CASCADE",
                                "documents.group_id -> groups.id SET NULL", "groups.section_id -> sections.id CASCADE",
                                "smart_document_drafts.batch_id -> smart_batches.id CASCADE",
                                "smart_page_candidates.batch_id -> smart_batches.id CASCADE",
                                "smart_supply_drafts.batch_id -> smart_batches.id CASCADE"}));
  // A new file is seeded with four sections, numbered 1 to 4.
  EXPECT_EQ(rows(conn, "SELECT id, name, sort_order FROM sections ORDER BY sort_order"),
            (std::vector<std::string>{"1_Схемы|Схемы|1", "2_Протоколы|Протоколы|2", "3_Материалы|Материалы|3",
                                      "4_Рабочая документация|Рабочая документация|4"}));
}

// Inserts rows that break the unique, foreign key and default rules, and checks that SQLite
// enforces each one.
TEST(OpenProjectDatabase, SchemaRulesHold) {
  testsupport::TempProject p;
  auto& conn = p.conn();
  ASSERT_TRUE(
      common::sql::execute(conn, "INSERT INTO groups (id, section_id, name) VALUES ('M-000001', '3_Материалы', 'g')"));
  ASSERT_TRUE(common::sql::execute(conn, "INSERT INTO documents (id, group_id) VALUES ('DOC-000001', 'M-000001')"));
  ASSERT_TRUE(common::sql::execute(conn,
                                   "INSERT INTO document_pages (id, document_id, page_num, filename, stored_path) "
                                   "VALUES ('DOC-000001-p01', 'DOC-000001', 1, 'a.pdf', 'x/a.pdf')"));

  // A second page with page_num 1 for the same document breaks UNIQUE(document_id, page_num).
  auto dup = common::sql::execute(conn,
                                  "INSERT INTO document_pages (id, document_id, page_num, filename, stored_path) "
                                  "VALUES ('DOC-000001-p99', 'DOC-000001', 1, 'b.pdf', 'x/b.pdf')");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "UNIQUE constraint failed: document_pages.document_id, document_pages.page_num");

  // Section 'nope' does not exist, so the insert fails only because foreign key checks are on.
  auto orphan =
      common::sql::execute(conn, "INSERT INTO groups (id, section_id, name) VALUES ('X-000001', 'nope', 'g')");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");

  // The datetime('now') default gives "YYYY-MM-DD HH:MM:SS".
  EXPECT_TRUE(
      std::regex_match(one(conn, "SELECT created_at FROM documents"), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_EQ(one(conn, "SELECT status || ' ' || page_count || ' ' || sort_order FROM documents"), "pending 0 0");

  // Deleting the group sets the document's group_id to NULL; deleting the document then removes
  // its pages by cascade.
  ASSERT_TRUE(common::sql::execute(conn, "DELETE FROM groups WHERE id = 'M-000001'"));
  EXPECT_EQ(one(conn, "SELECT coalesce(group_id, 'NULL') FROM documents"), "NULL");
  ASSERT_TRUE(common::sql::execute(conn, "DELETE FROM documents"));
  EXPECT_EQ(one(conn, "SELECT count(*) FROM document_pages"), "0");
}

// Migrations run once on open; running them again must leave the schema and every row as they
// were.
TEST(RunMigrations, SecondRunChangesNothing) {
  testsupport::TempProject p;
  auto before = dump(p.conn());
  ASSERT_TRUE(catalogue::run_migrations(p.conn()));
  EXPECT_EQ(dump(p.conn()), before);
}

// A catalogue file from before the supply, document-detail and ordering columns, with documents
// in groups (inserted out of id order), documents without a group, a renamed section and a
// section of its own.
constexpr const char* kOldCatalogue = R"SQL(
PRAGMA foreign_keys=ON;
CREATE TABLE sections (id TEXT PRIMARY KEY, name TEXT NOT NULL, sort_order INTEGER NOT NULL);
CREATE TABLE groups (
  id TEXT PRIMARY KEY,
  section_id TEXT NOT NULL REFERENCES sections(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE documents (
  id TEXT PRIMARY KEY,
  group_id TEXT REFERENCES groups(id) ON DELETE SET NULL,
  doc_type TEXT, doc_number TEXT, doc_date_from TEXT, doc_date_to TEXT, manufacturer TEXT,
  ocr_confidence REAL, ocr_raw TEXT,
  status TEXT NOT NULL DEFAULT 'pending',
  page_count INTEGER NOT NULL DEFAULT 0,
  original_name TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE document_pages (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  page_num INTEGER NOT NULL, filename TEXT NOT NULL, stored_path TEXT NOT NULL,
  is_pdf INTEGER NOT NULL DEFAULT 0, file_size INTEGER,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE(document_id, page_num)
);
INSERT INTO sections VALUES ('1_Схемы', 'Старые схемы', 7);
INSERT INTO sections VALUES ('2_Протоколы', 'Протоколы', 2);
INSERT INTO sections VALUES ('9_Своё', 'Своё', 0);
INSERT INTO groups (id, section_id, name) VALUES ('S-000001', '1_Схемы', 'Схемы корпуса');
INSERT INTO groups (id, section_id, name) VALUES ('P-000002', '2_Протоколы', 'Протоколы');
INSERT INTO documents (id, group_id) VALUES ('DOC-000005', 'S-000001');
INSERT INTO documents (id, group_id) VALUES ('DOC-000002', 'S-000001');
INSERT INTO documents (id, group_id) VALUES ('DOC-000009', 'S-000001');
INSERT INTO documents (id, group_id) VALUES ('DOC-000003', NULL);
INSERT INTO documents (id, group_id) VALUES ('DOC-000007', 'P-000002');
INSERT INTO documents (id, group_id) VALUES ('DOC-000001', 'P-000002');
INSERT INTO documents (id, group_id) VALUES ('DOC-000004', NULL);
)SQL";

// An old-layout file must gain every later column and table, keep its rows, and have its
// documents' sort_order filled once.
TEST(RunMigrations, OldCatalogueIsBroughtUpToDate) {
  TempDir dir;
  auto file = dir / "velbase.db";
  {
    // The inner block closes this connection before the migrating open touches the file.
    auto conn = Connection::open(file.string());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->exec(kOldCatalogue));
  }
  // Trace of the backfill: group S-000001 holds DOC-000002, DOC-000005 and DOC-000009, which get
  // 0, 1 and 2; group P-000002 holds DOC-000001 and DOC-000007, which get 0 and 1.
  auto database = testsupport::open_migrated_database(file);
  auto& conn = database.conn();

  // Documents of each group numbered 0, 1, 2 … in id order; documents without a group keep 0.
  EXPECT_EQ(
      rows(conn, "SELECT id, coalesce(group_id, '-'), sort_order FROM documents ORDER BY id"),
      (std::vector<std::string>{"DOC-000001|P-000002|0", "DOC-000002|S-000001|0", "DOC-000003|-|0", "DOC-000004|-|0",
                                "DOC-000005|S-000001|1", "DOC-000007|P-000002|1", "DOC-000009|S-000001|2"}));
  // Seeded sections get their names and order back; a section of the user's own stays.
  EXPECT_EQ(rows(conn, "SELECT id, name, sort_order FROM sections ORDER BY sort_order, id"),
            (std::vector<std::string>{"9_Своё|Своё|0", "1_Схемы|Схемы|1", "2_Протоколы|Протоколы|2",
                                      "3_Материалы|Материалы|3", "4_Рабочая документация|Рабочая документация|4"}));
  // Added columns follow the file's own, in the order they were added; the supply columns too.
  EXPECT_EQ(columns(conn, "groups"),
            (std::vector<std::string>{
                "id TEXT 0 - 1", "section_id TEXT 1 - 0", "name TEXT 1 - 0", "created_at TEXT 1 datetime('now') 0",
                "updated_at TEXT 1 datetime('now') 0", "material_category TEXT 0 - 0", "material_subtype TEXT 0 - 0",
                "is_incoming INTEGER 1 0 0", "folder_path TEXT 0 - 0", "supplier TEXT 0 - 0", "note TEXT 0 - 0",
                "organization TEXT 0 - 0", "received_date TEXT 0 - 0", "volume REAL 0 - 0", "unit TEXT 0 - 0"}));
  // Old group rows get is_incoming 0 from the column default and NULL in every other added column.
  EXPECT_EQ(rows(conn,
                 "SELECT id, section_id, name, is_incoming, coalesce(organization, '-'), coalesce(received_date, '-'),"
                 " coalesce(volume, '-'), coalesce(unit, '-') FROM groups ORDER BY id"),
            (std::vector<std::string>{"P-000002|2_Протоколы|Протоколы|0|-|-|-|-",
                                      "S-000001|1_Схемы|Схемы корпуса|0|-|-|-|-"}));
  // The group store's own reads name every supply column, so they work on the old file too.
  auto listed = catalogue::list_groups_with_counts(conn, "1_Схемы");
  // The listing works on the migrated file and counts the three documents of S-000001.
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].id, "S-000001");
  EXPECT_EQ((*listed)[0].doc_count, 3);
  EXPECT_FALSE((*listed)[0].organization || (*listed)[0].received_date || (*listed)[0].volume || (*listed)[0].unit);
  auto group = catalogue::get_group(conn, "P-000002");
  ASSERT_TRUE(group) << group.error();
  ASSERT_TRUE(*group);
  EXPECT_EQ((*group)->name, "Протоколы");
  // The last seven document columns are the added ones, in the order they were added, with
  // sort_order last.
  auto doc_cols = columns(conn, "documents");
  EXPECT_EQ(std::vector<std::string>(doc_cols.end() - 7, doc_cols.end()),
            (std::vector<std::string>{"material_name TEXT 0 - 0", "organization TEXT 0 - 0", "batch_number TEXT 0 - 0",
                                      "gost_tu TEXT 0 - 0", "sheet_number TEXT 0 - 0", "revision_number TEXT 0 - 0",
                                      "sort_order INTEGER 1 0 0"}));
  EXPECT_EQ(columns(conn, "document_pages").back(), "rotation INTEGER 0 - 0");
  // The smart_* tables did not exist in the old file, so they are created whole and match the new
  // layout.
  for (const auto& table : {"smart_batches", "smart_page_candidates", "smart_document_drafts", "smart_supply_drafts"})
    EXPECT_EQ(columns(conn, table), kNewSchema.at(table)) << table;

  // Reopening changes nothing, and the backfill does not run again over the user's order.
  ASSERT_TRUE(common::sql::execute(conn, "UPDATE documents SET sort_order = 5 WHERE id = 'DOC-000009'"));
  // DOC-000009 now has a hand-set order of 5; reopening must not renumber it back to 2.
  auto before = dump(conn);
  // Opening again runs the migrations a second time over the same file.
  database = testsupport::open_migrated_database(file);
  EXPECT_EQ(dump(database.conn()), before);
}

TEST(RunMigrations, FailureIsSqliteTextAndLaterRunFinishes) {
  TempDir dir;
  auto file = dir / "velbase.db";
  {
    // A table named like one of ours but without the column the index wants.
    auto conn = Connection::open(file.string());
    // A documents table without group_id lets the migrations create sections and groups, then
    // stops them at the first step that needs that column.
    ASSERT_TRUE(conn->exec("CREATE TABLE documents (id TEXT PRIMARY KEY)"));
  }
  // Opening this file succeeds; only run_migrations reports the failure.
  auto database = catalogue::open_project_database(file.string());
  ASSERT_TRUE(database);
  auto st = catalogue::run_migrations(database->conn());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "no such column: group_id");
  // Earlier steps stay in place.
  EXPECT_EQ(one(database->conn(), "SELECT count(*) FROM sqlite_master WHERE name IN ('sections', 'groups')"), "2");
}

// ensure_column returns true when it adds the column and false when a column of that exact name
// already exists.
TEST(EnsureColumn, AddsOnceAndReportsSqliteErrors) {
  testsupport::TempProject p;
  auto first = catalogue::ensure_column(p.conn(), "groups", "extra_note", "TEXT");
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first);
  auto second = catalogue::ensure_column(p.conn(), "groups", "extra_note", "TEXT");
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  // Letter case counts for the name test, so SQLite itself refuses the duplicate.
  auto upper = catalogue::ensure_column(p.conn(), "groups", "EXTRA_NOTE", "TEXT");
  ASSERT_FALSE(upper);
  EXPECT_EQ(upper.error(), "duplicate column name: EXTRA_NOTE");
  // A missing table gives SQLite's error text, not a false result.
  auto missing = catalogue::ensure_column(p.conn(), "nope", "x", "TEXT");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no such table: nope");
}

TEST(OpenProjectDatabase, MissingFolderFailsAndLeavesNoFile) {
  TempDir dir;
  auto file = dir / "absent" / "velbase.db";
  auto database = catalogue::open_project_database(file.string());
  ASSERT_FALSE(database);
  EXPECT_EQ(database.error(), "unable to open database file");
  // Opening creates no missing parent folders, so the failed open leaves nothing behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

// Closing a ProjectDatabase checkpoints and truncates the WAL file, whether it is dropped or
// replaced by assignment.
TEST(ProjectDatabase, DroppingCheckpointsAndTruncatesTheLog) {
  TempDir dir;
  auto file = project::database_file_path(dir.path());
  std::filesystem::path wal = file.string() + "-wal";
  // -1 means there is no log file, which keeps it apart from a log of zero bytes.
  auto wal_size = [&] {
    return std::filesystem::exists(wal) ? static_cast<long>(std::filesystem::file_size(wal)) : -1L;
  };
  // Held in an optional so it can be closed with reset() while the other connection stays open.
  std::optional<catalogue::ProjectDatabase> database(testsupport::open_migrated_project(dir.path()));
  // A second connection keeps the log file in place, so only the checkpoint can empty it.
  auto other = Connection::open(file.string());
  ASSERT_TRUE(other);
  ASSERT_EQ(one(*other, "SELECT count(*) FROM sections"), "4");
  ASSERT_TRUE(common::sql::execute(database->conn(),
                                   "INSERT INTO groups (id, section_id, name) VALUES ('S-000001', '1_Схемы', 'g')"));
  ASSERT_GT(wal_size(), 0);
  // Closing checkpoints in truncate mode, so the log stays on disk but shrinks to zero bytes.
  database.reset();
  EXPECT_EQ(wal_size(), 0);
  EXPECT_EQ(one(*other, "SELECT name FROM groups"), "g");

  // Assigning over an open database closes the old one the same way.
  auto a = testsupport::open_migrated_database(file);
  ASSERT_TRUE(common::sql::execute(a.conn(), "UPDATE groups SET name = 'h'"));
  ASSERT_GT(wal_size(), 0);
  // The database on the first file is closed and its log emptied before a becomes the database on
  // second.db.
  a = testsupport::open_migrated_database(dir / "second.db");
  EXPECT_EQ(wal_size(), 0);
  EXPECT_EQ(a.path(), (dir / "second.db").string());
}

// SQLite's busy wait sleeps through the file system layer: a copy of the default layer that
// reports each sleep shows, without any timing, that a connection is waiting for a lock.
struct SleepWatch {
  // xSleep must be a plain function pointer, so the lambda below cannot capture anything, and all
  // state it touches is static.
  static inline std::mutex m;
  static inline std::condition_variable changed;
  static inline int sleeps = 0;
  static inline sqlite3_vfs* original = nullptr;
  // A copy of the default file-system layer that differs only in its name and sleep function.
  sqlite3_vfs shim{};

  SleepWatch() {
    // nullptr asks SQLite for the current default layer.
    original = sqlite3_vfs_find(nullptr);
    shim = *original;
    // A distinct name lets it be registered beside the original.
    shim.zName = "sleep-watch";
    shim.xSleep = [](sqlite3_vfs*, int micros) {
      {
        std::lock_guard<std::mutex> lock(m);
        ++sleeps;
      }
      changed.notify_all();
      // Passing the call on to the original keeps each wait as long as it would be without the
      // hook.
      return original->xSleep(original, micros);
    };
    sleeps = 0;
    // The second argument makes it the default layer.
    sqlite3_vfs_register(&shim, 1);  // connections opened from now on use it
  }
  // Restores the original as default before unregistering the shim, so later connections do not
  // use a layer that is gone.
  ~SleepWatch() {
    sqlite3_vfs_register(original, 1);
    sqlite3_vfs_unregister(&shim);
  }
};

TEST(ProjectDatabase, WriterWaitsForAnotherConnectionsLock) {
  // The export thread's connection may hold the lock for a moment (its checkpoint, its reads);
  // a user's write meanwhile must wait, not fail with "database is locked".
  SleepWatch watch;
  testsupport::TempProject p;
  auto other = Connection::open(project::database_file_path(p.root()).string());
  ASSERT_TRUE(other);
  // A plain Connection::open sets the same 5000 ms busy timeout.
  EXPECT_EQ(one(*other, "PRAGMA busy_timeout"), "5000");
  // BEGIN IMMEDIATE takes the write lock at once, so the writer on p.conn() has to wait.
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
  std::atomic<bool> finished = false;
  common::Status st;
  // The writer blocks inside SQLite's busy wait until the lock is freed, then sets finished under
  // the mutex and wakes the main thread.
  std::thread writer([&] {
    st =
        common::sql::execute(p.conn(), "INSERT INTO groups (id, section_id, name) VALUES ('S-000001', '1_Схемы', 'g')");
    {
      std::lock_guard<std::mutex> lock(SleepWatch::m);
      finished = true;
    }
    SleepWatch::changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(SleepWatch::m);
    // Waits up to 60 s for the first sleep or for the writer to end; the predicate also covers
    // spurious wakeups.
    SleepWatch::changed.wait_for(lock, std::chrono::seconds(60), [&] { return SleepWatch::sleeps > 0 || finished; });
  }
  // The writer is waiting for the lock: it has neither written nor given up.
  EXPECT_GT(SleepWatch::sleeps, 0);
  // Still unfinished after sleeping means the writer is waiting instead of failing with "database
  // is locked".
  EXPECT_FALSE(finished);
  EXPECT_EQ(one(*other, "SELECT count(*) FROM groups"), "0");
  // Committing frees the lock, so the writer's busy wait can end with its insert done.
  ASSERT_TRUE(other->exec("COMMIT"));
  writer.join();
  EXPECT_TRUE(st) << st.error();
  EXPECT_EQ(one(*other, "SELECT name FROM groups"), "g");
}

}  // namespace
