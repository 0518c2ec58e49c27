#include "core/catalogue/migrations.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/records/catalogue.hpp"

namespace catalogue {

using common::Result;
using common::Status;
using common::sql::Connection;
using common::sql::Statement;

namespace {

// Catalogue tables. CREATE … IF NOT EXISTS never alters an existing table: older files get their
// missing columns from `kCatalogueColumns` instead.
constexpr std::string_view kSchemaCatalogue = R"SQL(
CREATE TABLE IF NOT EXISTS sections (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  sort_order INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS groups (
  id TEXT PRIMARY KEY,
  section_id TEXT NOT NULL REFERENCES sections(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  is_incoming INTEGER NOT NULL DEFAULT 0,
  folder_path TEXT,
  supplier TEXT,
  note TEXT,
  material_category TEXT,
  material_subtype TEXT,
  organization TEXT,
  received_date TEXT,
  volume REAL,
  unit TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_groups_section ON groups(section_id);
CREATE TABLE IF NOT EXISTS documents (
  id TEXT PRIMARY KEY,
  group_id TEXT REFERENCES groups(id) ON DELETE SET NULL,
  doc_type TEXT,
  doc_number TEXT,
  doc_date_from TEXT,
  doc_date_to TEXT,
  manufacturer TEXT,
  material_name TEXT,
  organization TEXT,
  batch_number TEXT,
  gost_tu TEXT,
  sheet_number TEXT,
  revision_number TEXT,
  ocr_confidence REAL,
  ocr_raw TEXT,
  status TEXT NOT NULL DEFAULT 'pending',
  page_count INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0,
  original_name TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_documents_group ON documents(group_id);
CREATE INDEX IF NOT EXISTS idx_documents_status ON documents(status);
CREATE TABLE IF NOT EXISTS document_pages (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  page_num INTEGER NOT NULL,
  filename TEXT NOT NULL,
  stored_path TEXT NOT NULL,
  is_pdf INTEGER NOT NULL DEFAULT 0,
  file_size INTEGER,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE(document_id, page_num)
);
CREATE INDEX IF NOT EXISTS idx_pages_document ON document_pages(document_id);
)SQL";

// The smart import's working tables.
constexpr std::string_view kSchemaSmartImport = R"SQL(
CREATE TABLE IF NOT EXISTS smart_batches (
  id TEXT PRIMARY KEY,
  section_id TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'prepared',
  source_summary TEXT,
  document_kind TEXT,
  document_kind_confidence REAL,
  document_kind_reason_codes_json TEXT,
  source_page_count INTEGER,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS smart_page_candidates (
  id TEXT PRIMARY KEY,
  batch_id TEXT NOT NULL REFERENCES smart_batches(id) ON DELETE CASCADE,
  source_file_name TEXT NOT NULL,
  source_file_index INTEGER NOT NULL,
  source_page_num INTEGER NOT NULL,
  stored_path TEXT NOT NULL,
  is_pdf INTEGER NOT NULL DEFAULT 0,
  file_size INTEGER,
  recognition_json TEXT,
  page_role TEXT,
  confidence REAL,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_spc_batch ON smart_page_candidates(batch_id);
CREATE TABLE IF NOT EXISTS smart_document_drafts (
  id TEXT PRIMARY KEY,
  batch_id TEXT NOT NULL REFERENCES smart_batches(id) ON DELETE CASCADE,
  primary_page_candidate_id TEXT,
  page_candidate_ids_json TEXT NOT NULL,
  metadata_json TEXT,
  confidence REAL,
  warnings_json TEXT,
  sort_order INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_sdd_batch ON smart_document_drafts(batch_id);
CREATE TABLE IF NOT EXISTS smart_supply_drafts (
  id TEXT PRIMARY KEY,
  batch_id TEXT NOT NULL REFERENCES smart_batches(id) ON DELETE CASCADE,
  document_draft_ids_json TEXT NOT NULL,
  metadata_json TEXT,
  confidence REAL,
  warnings_json TEXT,
  sort_order INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_ssd_batch ON smart_supply_drafts(batch_id);
)SQL";

// The search's compact copy of the documents (see document_search.hpp). The triggers name every
// changed document in `document_search_stale` within the changing statement, on any connection and
// in any program, since they call no function of ours; the search reads a listed row from the
// documents until its chunk is folded again by the background build. A row
// may be listed more than once: the triggers stay single plain inserts, since they are compiled
// into every statement that changes documents. The state row is written
// once: an existing catalogue starts with every present row uncovered (indexed later, in the
// background), an empty one fully covered. The triggers come first, so no row can slip between.
// The layout of a chunk is document_search.cpp's.
constexpr std::string_view kSchemaSearchIndex = R"SQL(
CREATE TABLE IF NOT EXISTS document_search (
  chunk INTEGER PRIMARY KEY,
  damaged INTEGER NOT NULL,
  texts BLOB NOT NULL,
  meta BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS document_search_stale (doc INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS idx_document_search_stale ON document_search_stale(doc);
CREATE TRIGGER IF NOT EXISTS document_search_inserted AFTER INSERT ON documents BEGIN
  INSERT INTO document_search_stale (doc) VALUES (new.rowid);
END;
CREATE TRIGGER IF NOT EXISTS document_search_updated AFTER UPDATE ON documents BEGIN
  INSERT INTO document_search_stale (doc) VALUES (new.rowid), (old.rowid);
END;
CREATE TRIGGER IF NOT EXISTS document_search_deleted AFTER DELETE ON documents BEGIN
  INSERT INTO document_search_stale (doc) VALUES (old.rowid);
END;
CREATE TABLE IF NOT EXISTS document_search_state (
  only INTEGER PRIMARY KEY CHECK (only = 1),
  covered_from INTEGER NOT NULL
);
INSERT OR IGNORE INTO document_search_state (only, covered_from)
  SELECT 1, coalesce(max(rowid), 0) + 1 FROM documents;
)SQL";

struct AddedColumn {
  const char* table;
  const char* column;
  const char* declaration;
};

// Columns that older catalogue files may lack, in the order they are added. The four supply
// columns (organization … unit) are read by every group query, so an old file must get them too.
constexpr AddedColumn kCatalogueColumns[] = {
    {"groups", "material_category", "TEXT"},
    {"groups", "material_subtype", "TEXT"},
    {"groups", "is_incoming", "INTEGER NOT NULL DEFAULT 0"},
    {"groups", "folder_path", "TEXT"},
    {"groups", "supplier", "TEXT"},
    {"groups", "note", "TEXT"},
    {"groups", "organization", "TEXT"},
    {"groups", "received_date", "TEXT"},
    {"groups", "volume", "REAL"},
    {"groups", "unit", "TEXT"},
    {"documents", "material_name", "TEXT"},
    {"documents", "organization", "TEXT"},
    {"documents", "batch_number", "TEXT"},
    {"documents", "gost_tu", "TEXT"},
    {"documents", "sheet_number", "TEXT"},
    {"documents", "revision_number", "TEXT"},
};

constexpr AddedColumn kSmartImportColumns[] = {
    {"smart_batches", "document_kind", "TEXT"},
    {"smart_batches", "document_kind_confidence", "REAL"},
    {"smart_batches", "document_kind_reason_codes_json", "TEXT"},
    {"smart_batches", "source_page_count", "INTEGER"},
    {"document_pages", "rotation", "INTEGER"},
};

struct SeededSection {
  std::string_view id;
  const char* insert;
  const char* reassert;
};

constexpr SeededSection kSections[] = {
    {"1_Схемы", "INSERT OR IGNORE INTO sections VALUES (?1, 'Схемы', 1)",
     "UPDATE sections SET name = 'Схемы', sort_order = 1 WHERE id = ?1"},
    {"2_Протоколы", "INSERT OR IGNORE INTO sections VALUES (?1, 'Протоколы', 2)",
     "UPDATE sections SET name = 'Протоколы', sort_order = 2 WHERE id = ?1"},
    {records::kMaterialsSection, "INSERT OR IGNORE INTO sections VALUES (?1, 'Материалы', 3)",
     "UPDATE sections SET name = 'Материалы', sort_order = 3 WHERE id = ?1"},
    {"4_Рабочая документация", "INSERT OR IGNORE INTO sections VALUES (?1, 'Рабочая документация', 4)",
     "UPDATE sections SET name = 'Рабочая документация', sort_order = 4 WHERE id = ?1"},
};

Status ensure_columns(Connection& conn, const AddedColumn* begin, const AddedColumn* end) {
  for (auto* c = begin; c != end; ++c)
    if (auto r = ensure_column(conn, c->table, c->column, c->declaration); !r) return common::fail(r.error());
  return {};
}

// Text values of the first result column; unreadable rows are skipped, a failing step ends the list.
Result<std::vector<std::string>> collect_texts(Statement& st) {
  std::vector<std::string> out;
  for (;;) {
    auto row = st.step();
    if (!row || !*row) break;
    if (auto t = st.text(0)) out.push_back(std::move(*t));
  }
  return out;
}

}  // namespace

ProjectDatabase::~ProjectDatabase() { checkpoint_and_close(); }

ProjectDatabase& ProjectDatabase::operator=(ProjectDatabase&& o) noexcept {
  if (this != &o) {
    checkpoint_and_close();
    path_ = std::move(o.path_);
    conn_ = std::move(o.conn_);
  }
  return *this;
}

void ProjectDatabase::checkpoint_and_close() {
  if (!conn_) return;
  // Copies the log back into the file and truncates it, so the folder holds one complete file.
  (void)conn_.exec("PRAGMA wal_checkpoint(TRUNCATE);");
  conn_.close();
  path_.clear();
}

Result<ProjectDatabase> open_project_database(const std::string& path) {
  auto conn = Connection::open(path);
  if (!conn) return common::fail(conn.error());
  // A page cache that holds a catalogue of 100,000 documents: the search reads the whole documents
  // table, and with the default 2 MB cache every search reads it from the file again.
  if (auto st = conn->exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA cache_size=-65536;"); !st) {
    conn->close();
    return common::fail(st.error());
  }
  return ProjectDatabase(path, std::move(*conn));
}

Result<bool> ensure_column(Connection& conn, const std::string& table, const std::string& column,
                           const std::string& declaration) {
  // Table, column and declaration come from the fixed lists above, never from outside input.
  auto info = Statement::prepare(conn, "PRAGMA table_info(" + table + ")");
  if (!info) return common::fail(info.error());
  for (;;) {
    auto row = info->step();
    if (!row || !*row) break;
    auto name = info->text(1);
    if (name && *name == column) return false;
  }
  if (auto st = common::sql::execute(conn, "ALTER TABLE " + table + " ADD COLUMN " + column + " " + declaration); !st)
    return common::fail(st.error());
  return true;
}

Status backfill_document_sort_order(Connection& conn) {
  auto groups_st =
      Statement::prepare(conn, "SELECT DISTINCT group_id FROM documents WHERE group_id IS NOT NULL ORDER BY group_id");
  if (!groups_st) return common::fail(groups_st.error());
  auto groups = collect_texts(*groups_st);
  if (!groups) return common::fail(groups.error());
  for (const auto& group_id : *groups) {
    auto docs_st = Statement::prepare(conn, "SELECT id FROM documents WHERE group_id = ?1 ORDER BY id");
    if (!docs_st) return common::fail(docs_st.error());
    if (auto b = docs_st->bind(1, group_id); !b) return b;
    auto docs = collect_texts(*docs_st);
    if (!docs) return common::fail(docs.error());
    int32_t position = 0;
    for (const auto& doc_id : *docs) {
      if (auto st = common::sql::execute(conn, "UPDATE documents SET sort_order = ?1 WHERE id = ?2",
                                         static_cast<int64_t>(position), doc_id);
          !st)
        return st;
      ++position;
    }
  }
  return {};
}

Status run_migrations(Connection& conn) {
  if (auto st = conn.exec(kSchemaCatalogue); !st) return st;
  if (auto st = ensure_columns(conn, std::begin(kCatalogueColumns), std::end(kCatalogueColumns)); !st) return st;
  // Documents numbered before sort_order existed get their place in the group, by id.
  auto added = ensure_column(conn, "documents", "sort_order", "INTEGER NOT NULL DEFAULT 0");
  if (!added) return common::fail(added.error());
  if (*added)
    if (auto st = backfill_document_sort_order(conn); !st) return st;
  for (const auto& s : kSections)
    if (auto st = common::sql::execute(conn, s.insert, s.id); !st) return st;
  for (const auto& s : kSections)
    if (auto st = common::sql::execute(conn, s.reassert, s.id); !st) return st;
  if (auto st = conn.exec(kSchemaSmartImport); !st) return st;
  if (auto st = ensure_columns(conn, std::begin(kSmartImportColumns), std::end(kSmartImportColumns)); !st) return st;
  // One transaction: the state row must see every row present before the triggers count.
  const bool own = !conn.in_transaction();
  if (own)
    if (auto st = conn.exec("BEGIN IMMEDIATE"); !st) return st;
  if (auto st = conn.exec(kSchemaSearchIndex); !st) {
    if (own) (void)conn.exec("ROLLBACK");
    return st;
  }
  if (own)
    if (auto st = conn.exec("COMMIT"); !st) {
      (void)conn.exec("ROLLBACK");
      return st;
    }
  return {};
}

}  // namespace catalogue
