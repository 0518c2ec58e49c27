#include "core/catalogue/document_search.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/text.hpp"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "core/catalogue/documents.hpp"
#include "core/catalogue/search_text.hpp"

namespace catalogue {

using common::fail;
using common::Result;
using common::Status;
using common::sql::Connection;
using common::sql::Statement;
using records::Document;

namespace {

constexpr std::string_view kSelect =
    "SELECT d.id, d.group_id, d.doc_type, d.doc_number, d.doc_date_from, d.doc_date_to, d.manufacturer, "
    "d.ocr_confidence, d.ocr_raw, d.status, d.page_count, d.original_name, d.created_at, d.updated_at, "
    "d.material_name, d.organization, d.batch_number, d.gost_tu, d.sheet_number, d.revision_number, "
    "d.sort_order, g.name AS group_name";
constexpr std::string_view kFromJoin = " FROM documents d LEFT JOIN groups g ON d.group_id = g.id";

// Column positions in kSelect.
// clang-format off
enum Col : int {
  kId = 0, kGroupId, kDocType, kDocNumber, kDateFrom, kDateTo, kManufacturer, kConfidence, kOcrRaw, kStatus,
  kPageCount, kOriginalName, kCreatedAt, kUpdatedAt, kMaterialName, kOrganization, kBatchNumber, kGostTu,
  kSheetNumber, kRevisionNumber, kSortOrder, kGroupName
};
// clang-format on
constexpr int kColumnsRowid = kGroupName;  // rowid right after the document columns in the pass

// The searched texts, in the order they are tried.
constexpr std::array<int, 12> kSearched = {kGroupName,    kId,           kDocNumber,    kDocType,
                                           kManufacturer, kOriginalName, kMaterialName, kOrganization,
                                           kBatchNumber,  kGostTu,       kSheetNumber,  kRevisionNumber};

std::string_view column_view(sqlite3_stmt* st, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st, col))) : std::string_view();
}

bool valid_text(sqlite3_stmt* st, int col) { return is_utf8_text(column_view(st, col)); }

// One row of the scan, each column's storage class and text read once.
struct RowView {
  static constexpr int kColumns = kGroupName;  // the 21 document columns
  sqlite3_value* const* value = nullptr;
  std::array<int, kColumns> type{};
  std::array<std::string_view, kColumns> text{};

  void load(sqlite3_value* const* values) {
    value = values;
    for (int col = 0; col < kColumns; ++col) {
      sqlite3_value* v = values[col];
      type[col] = sqlite3_value_type(v);
      if (type[col] == SQLITE_TEXT) {
        // The stored bytes as they are (the database is UTF-8): asking for text may copy the value.
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_blob(v));
        text[col] = p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
      } else {
        text[col] = std::string_view();
      }
    }
  }
};

// Looked up for every column of every row: a table, not a walk through kSearched.
constexpr auto kIsSearched = [] {
  std::array<bool, kGroupName + 1> searched{};
  for (int col : kSearched) searched[col] = true;
  return searched;
}();

bool is_searched(int col) { return kIsSearched[col]; }

// Whether read_document_row would take this row, checked in place without building the record.
// The UTF-8 of the searched texts is left to the caller: folding them checks it.
bool row_is_readable(const RowView& row) {
  for (int col = 0; col < RowView::kColumns; ++col) {
    const int type = row.type[col];
    switch (col) {
      case kId:
      case kStatus:
      case kCreatedAt:
      case kUpdatedAt:
        if (type != SQLITE_TEXT || (!is_searched(col) && !is_utf8_text(row.text[col]))) return false;
        break;
      case kConfidence:
        if (type != SQLITE_NULL && type != SQLITE_FLOAT && type != SQLITE_INTEGER) return false;
        break;
      case kPageCount:
      case kSortOrder: {
        if (type != SQLITE_INTEGER) return false;
        const sqlite3_int64 v = sqlite3_value_int64(row.value[col]);
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
        break;
      }
      default:  // optional texts
        if (type == SQLITE_NULL) break;
        if (type != SQLITE_TEXT || (!is_searched(col) && !is_utf8_text(row.text[col]))) return false;
    }
  }
  return true;
}

// Columns whose texts repeat across a catalogue (kinds, makers, materials, organisations,
// standards): their answers are remembered for the rest of the search.
bool is_repetitive(int col) {
  return col == kDocType || col == kManufacturer || col == kMaterialName || col == kOrganization || col == kGostTu;
}

// Eight bytes a step: the standard hash goes byte by byte, and it runs on several texts of every row.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    uint64_t h = s.size() * kMul;
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      h = (h ^ w) * kMul;
      h ^= h >> 29;
    }
    if (i < s.size()) {
      uint64_t w = 0;
      std::memcpy(&w, s.data() + i, s.size() - i);
      h = (h ^ w) * kMul;
      h ^= h >> 29;
    }
    return static_cast<size_t>(h ^ (h >> 32));
  }
};

class FoldMemo {
 public:
  explicit FoldMemo(const std::string& needle) : needle_(needle), slots_(kSlots) {}
  std::optional<bool> contains(std::string_view text, bool remember) {
    if (!remember) return folded_contains(text, needle_, scratch_);
    // Open addressing over a table kept at most half full: no division and no node to chase.
    const uint64_t hash = TextHash{}(text) | 1;  // 0 marks a free slot
    size_t at = hash & (kSlots - 1);
    for (; slots_[at].hash != 0; at = (at + 1) & (kSlots - 1)) {
      const Slot& slot = slots_[at];
      if (slot.hash == hash && texts_[slot.text] == text) return decode(slot.answer);
    }
    auto answer = folded_contains(text, needle_, scratch_);
    if (texts_.size() < kMaxRemembered) {
      texts_.emplace_back(text);
      slots_[at] = Slot{hash, static_cast<uint32_t>(texts_.size() - 1), encode(answer)};
    }
    return answer;
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    uint32_t text = 0;
    int8_t answer = 0;  // -1 not UTF-8, 0 no, 1 yes
  };
  static int8_t encode(std::optional<bool> a) { return a ? static_cast<int8_t>(*a) : -1; }
  static std::optional<bool> decode(int8_t a) { return a < 0 ? std::nullopt : std::optional<bool>(a > 0); }

  static constexpr size_t kMaxRemembered = 4096;
  static constexpr size_t kSlots = 2 * kMaxRemembered;
  const std::string& needle_;
  std::string scratch_;
  std::vector<Slot> slots_;
  std::vector<std::string> texts_;
};

struct Hit {
  std::string created_at;
  sqlite3_int64 rowid;
  // Newest first; among equal times the later row.
  bool operator<(const Hit& o) const {
    return created_at != o.created_at ? created_at > o.created_at : rowid > o.rowid;
  }
};

// The search as the rows come in created_at order: stops at the 50th match, and the first row that
// cannot be read is the answer.
Result<std::vector<Document>> search_in_time_order(Connection& conn, const std::string& needle) {
  auto st = Statement::prepare(conn, std::string(kSelect) + std::string(kFromJoin) + " ORDER BY d.created_at DESC");
  if (!st) return fail(st.error());
  std::vector<Document> found;
  found.reserve(64);
  std::string scratch;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto doc = read_document_row(*st);
    if (!doc) return fail(doc.error());
    auto group_name = st->opt_text(kGroupName);
    if (!group_name) return fail(group_name.error());
    bool match = false;
    for (int col : kSearched)
      if (sqlite3_column_type(st->raw(), col) != SQLITE_NULL &&
          folded_contains(column_view(st->raw(), col), needle, scratch).value_or(false)) {
        match = true;
        break;
      }
    if (!match) continue;
    found.push_back(std::move(*doc));
    if (found.size() == kSearchLimit) break;
  }
  return found;
}

// Group names by id, read once instead of joining every document row. A name that cannot be read is
// kept as absent text with `readable` false, so a document of that group counts as unreadable.
struct GroupName {
  std::string name;
  bool readable = true;
  mutable int match = -1;  // whether the name contains the needle, worked out on first use
};

using GroupNames = std::unordered_map<std::string, GroupName, TextHash, std::equal_to<>>;

Result<GroupNames> load_group_names(Connection& conn) {
  auto st = Statement::prepare(conn, "SELECT id, name FROM groups");
  if (!st) return fail(st.error());
  GroupNames names;
  sqlite3_stmt* raw = st->raw();
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    // The join matches ids byte for byte as text; other storage classes never equal a text group_id.
    if (sqlite3_column_type(raw, 0) != SQLITE_TEXT) continue;
    GroupName g;
    const int type = sqlite3_column_type(raw, 1);
    if (type == SQLITE_TEXT && valid_text(raw, 1)) g.name = std::string(column_view(raw, 1));
    else g.readable = type == SQLITE_NULL;
    if (type == SQLITE_NULL) g.name.clear();
    names.emplace(std::string(column_view(raw, 0)), std::move(g));
  }
  return names;
}

// The scan reads text values as their stored bytes, which are UTF-8 only in a UTF-8 database.
Result<bool> stores_utf8(Connection& conn) {
  auto st = Statement::prepare(conn, "PRAGMA encoding");
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  return *row && column_view(st->raw(), 0) == "UTF-8";
}

// The state of one pass, reached by the row function through a bound pointer.
struct Scan {
  Scan(const std::string& needle, const GroupNames& groups) : memo(needle), groups(groups) {}
  FoldMemo memo;
  const GroupNames& groups;
  RowView view;
  std::vector<Hit> newest;  // a heap: the front is the oldest of the kept matches
  bool damaged = false;
};

constexpr const char* kScanFunction = "quobel_search_scan";
constexpr const char* kWantedFunction = "quobel_search_wanted";
constexpr const char* kScanPointer = "quobel-search-scan";

// Asked first for every row, with created_at alone: once 50 matches are kept, a row older than all of
// them can neither enter the result nor be met by the time-ordered walk, so its other columns are not
// even read. Anything but text goes on to the full check (which then takes it for damaged).
void wanted_row(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* scan = argc == 2 ? static_cast<Scan*>(sqlite3_value_pointer(argv[0], kScanPointer)) : nullptr;
  if (!scan) {
    sqlite3_result_error(ctx, "quobel_search_wanted is only for the document search", -1);
    return;
  }
  bool wanted = true;
  if (scan->newest.size() == kSearchLimit && sqlite3_value_type(argv[1]) == SQLITE_TEXT) {
    const auto* p = static_cast<const char*>(sqlite3_value_blob(argv[1]));
    const std::string_view created_at =
        p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(argv[1]))) : std::string_view();
    wanted = !(created_at < std::string_view(scan->newest.front().created_at));
  }
  sqlite3_result_int(ctx, wanted);
}
constexpr int kScanArgs = 1 + RowView::kColumns + 1;  // the scan, the document columns, rowid

// Called by SQLite for every document row with its columns as arguments: the values are taken where
// they lie, without a step back into the caller and a library call for each column. Always false,
// so no row comes out of the statement; a damaged row stops the pass with an error.
void scan_row_checked(sqlite3_context* ctx, Scan* scan, sqlite3_value** argv) {
  auto damaged = [&] {
    scan->damaged = true;
    sqlite3_result_error(ctx, "damaged document row", -1);
  };
  RowView& view = scan->view;
  view.load(argv + 1);
  if (!row_is_readable(view)) return damaged();
  const GroupName* group = nullptr;
  if (view.type[kGroupId] == SQLITE_TEXT) {
    auto it = scan->groups.find(view.text[kGroupId]);
    if (it != scan->groups.end()) group = &it->second;
  }
  if (group && !group->readable) return damaged();
  // Folding a searched text also checks its UTF-8; the texts after a match are checked as such.
  bool match = false, readable = true;
  for (int col : kSearched) {
    if (col == kGroupName) {
      if (group && !match) {
        if (group->match < 0) group->match = scan->memo.contains(group->name, false).value_or(false);
        match = group->match > 0;
      }
      continue;
    }
    if (view.type[col] == SQLITE_NULL) continue;
    if (match) {
      readable = is_utf8_text(view.text[col]);
    } else {
      auto contains = scan->memo.contains(view.text[col], is_repetitive(col));
      readable = contains.has_value();
      match = contains.value_or(false);
    }
    if (!readable) return damaged();
  }
  sqlite3_result_int(ctx, 0);
  if (!match) return;
  auto& newest = scan->newest;
  Hit hit{std::string(view.text[kCreatedAt]), sqlite3_value_int64(argv[1 + kColumnsRowid])};
  if (newest.size() == kSearchLimit) {
    if (!(hit < newest.front())) return;
    std::pop_heap(newest.begin(), newest.end());
    newest.pop_back();
  }
  newest.push_back(std::move(hit));
  std::push_heap(newest.begin(), newest.end());
}

void scan_row(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* scan = argc == kScanArgs ? static_cast<Scan*>(sqlite3_value_pointer(argv[0], kScanPointer)) : nullptr;
  if (!scan) {
    sqlite3_result_error(ctx, "quobel_search_scan is only for the document search", -1);
    return;
  }
  try {  // nothing may be thrown through SQLite
    scan_row_checked(ctx, scan, argv);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

// A pass over the document rows that `where` leaves (empty: every row). The row functions are
// registered on the connection the first time they are needed, only for direct use in statements
// (never from a view or trigger of the file).
Result<Statement> prepare_scan(Connection& conn, std::string_view where = {}) {
  const std::string sql = "SELECT 1 FROM documents WHERE " + std::string(kWantedFunction) + "(?1, created_at) AND " +
                          std::string(kScanFunction) + "(?1, " + std::string(kDocumentColumns) + ", rowid)" +
                          std::string(where) + " ORDER BY rowid DESC";
  auto st = Statement::prepare(conn, sql);
  if (st || (st.error() != "no such function: " + std::string(kScanFunction) &&
             st.error() != "no such function: " + std::string(kWantedFunction)))
    return st;
  const int flags = SQLITE_UTF8 | SQLITE_DIRECTONLY;
  if (sqlite3_create_function_v2(conn.raw(), kWantedFunction, 2, flags, nullptr, wanted_row, nullptr, nullptr,
                                 nullptr) != SQLITE_OK ||
      sqlite3_create_function_v2(conn.raw(), kScanFunction, kScanArgs, flags, nullptr, scan_row, nullptr, nullptr,
                                 nullptr) != SQLITE_OK)
    return fail(conn.errmsg());
  return Statement::prepare(conn, sql);
}

// Runs a prepared pass of the row functions into `scan`; false when a damaged row stopped it.
Result<bool> run_scan(Statement& st, Scan& scan) {
  if (sqlite3_bind_pointer(st.raw(), 1, &scan, kScanPointer, nullptr) != SQLITE_OK)
    return fail(sqlite3_errmsg(sqlite3_db_handle(st.raw())));
  for (;;) {
    auto row = st.step();
    if (!row) {
      if (scan.damaged) return false;
      return fail(row.error());
    }
    if (!*row) return true;
  }
}

// The kept matches, newest first, read whole; absent when one of them is gone (an index entry
// left behind by a row deleted without its trigger).
Result<std::optional<std::vector<Document>>> read_hits(Connection& conn, std::vector<Hit> newest) {
  std::sort_heap(newest.begin(), newest.end());
  auto one = Statement::prepare(conn, std::string(kSelect) + std::string(kFromJoin) + " WHERE d.rowid = ?1");
  if (!one) return fail(one.error());
  std::vector<Document> found;
  found.reserve(newest.size());
  for (const auto& hit : newest) {
    one->reset();
    if (auto b = one->bind(1, static_cast<int64_t>(hit.rowid)); !b) return fail(b.error());
    auto row = one->step();
    if (!row) return fail(row.error());
    if (!*row) return std::optional<std::vector<Document>>();
    auto doc = read_document_row(*one);
    if (!doc) return fail(doc.error());
    found.push_back(std::move(*doc));
  }
  return std::optional<std::vector<Document>>(std::move(found));
}

// ---- The index: the searched texts of 128 consecutive rows, folded, in one row ----
//
// document_search holds one row per chunk of rowids (rowid >> kChunkBits): `texts` the distinct
// folded searched texts of its readable documents (kinds, makers, materials repeat), each closed by
// a NUL; `meta` where each text ends, then per document its rowid, created_at, group_id and the
// numbers of its texts; `damaged` the number of rows the search could not read. A search that finds
// the needle nowhere in a chunk's texts passes its 128 rows at once, without reading its meta.

constexpr int kChunkBits = 7;
constexpr sqlite3_int64 kChunkRows = sqlite3_int64{1} << kChunkBits;
constexpr uint16_t kNoGroup = 0xFFFF;

// A needle without this byte that occurs in the joined texts lies within one text, so it occurs in
// that text's fold; a needle holding it is searched without the index.
constexpr char kTextEnd = '\0';

sqlite3_int64 chunk_of(sqlite3_int64 rowid) { return rowid >> kChunkBits; }  // floor, also below zero

void put_u16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_i64(std::string& out, sqlite3_int64 v) {
  const auto u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
uint64_t get_le(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

struct ChunkBuilder {
  std::string texts, docs, folded;
  std::vector<uint32_t> ends;                       // where each distinct text ends in `texts`
  std::unordered_map<std::string, uint16_t> index;  // a folded text -> its number
  int damaged = 0;
  int rows = 0;

  // The number of a folded text, added when the chunk does not hold it yet.
  uint16_t text_number(std::string_view text) {
    auto [it, added] = index.try_emplace(std::string(text), static_cast<uint16_t>(ends.size()));
    if (added) {
      texts += text;
      texts += kTextEnd;
      ends.push_back(static_cast<uint32_t>(texts.size()));
    }
    return it->second;
  }

  void add_entry(sqlite3_int64 rowid, std::string_view created_at, std::optional<std::string_view> group,
                 const uint16_t* refs, size_t ref_count) {
    put_i64(docs, rowid);
    put_u16(docs, static_cast<uint16_t>(created_at.size()));
    docs += created_at;
    if (group) {
      put_u16(docs, static_cast<uint16_t>(group->size()));
      docs += *group;
    } else {
      put_u16(docs, kNoGroup);
    }
    docs.push_back(static_cast<char>(ref_count));
    for (size_t i = 0; i < ref_count; ++i) put_u16(docs, refs[i]);
  }

  // Adds one documents row (the document columns as RowView reads them).
  void add(const RowView& row, sqlite3_int64 rowid) {
    ++rows;
    const std::string_view created_at = row.text[kCreatedAt];
    const std::string_view group = row.type[kGroupId] == SQLITE_TEXT ? row.text[kGroupId] : std::string_view();
    bool readable = row_is_readable(row) && created_at.size() < kNoGroup && group.size() < kNoGroup;
    std::array<uint16_t, kSearched.size()> refs{};
    size_t ref_count = 0;
    for (int col : kSearched) {
      if (!readable) break;
      if (col == kGroupName) continue;  // the group's name is read at search time: groups are renamed
      if (row.type[col] == SQLITE_NULL) continue;
      if (!is_utf8_text(row.text[col])) {
        readable = false;
        break;
      }
      fold_case_into(row.text[col], folded);
      refs[ref_count++] = text_number(folded);
    }
    if (!readable) {
      ++damaged;  // the search leaves the chunk to the scan, which reports the row as it meets it
      return;
    }
    add_entry(rowid, created_at,
              row.type[kGroupId] == SQLITE_TEXT ? std::optional<std::string_view>(group) : std::nullopt, refs.data(),
              ref_count);
  }

  // The meta blob: the number of distinct texts, where each ends, then the documents.
  std::string meta() const {
    std::string out;
    put_u32(out, static_cast<uint32_t>(ends.size()));
    for (uint32_t end : ends) put_u32(out, end);
    return out + docs;
  }
};

bool missing_index_table(const std::string& error) { return error.rfind("no such table: document_search", 0) == 0; }

// Adds the documents rows `select` gives (the document columns, then rowid) to `chunk_rows`.
Status add_rows(Statement& select, ChunkBuilder& chunk_rows) {
  sqlite3_stmt* raw = select.raw();
  std::array<sqlite3_value*, RowView::kColumns> values{};
  RowView view;
  for (;;) {
    auto row = select.step();
    if (!row) return fail(row.error());
    if (!*row) return {};
    for (int col = 0; col < RowView::kColumns; ++col) values[col] = sqlite3_column_value(raw, col);
    view.load(values.data());
    chunk_rows.add(view, sqlite3_column_int64(raw, RowView::kColumns));
  }
}

// Stores the chunk (none when it holds no row) and forgets its rows as changed.
Status write_chunk(Connection& conn, sqlite3_int64 chunk, const ChunkBuilder& chunk_rows) {
  const sqlite3_int64 first = chunk * kChunkRows, last = first + (kChunkRows - 1);
  Status written;
  if (chunk_rows.rows == 0) {
    written = common::sql::execute(conn, "DELETE FROM document_search WHERE chunk = ?1", static_cast<int64_t>(chunk));
  } else {
    auto put = Statement::prepare(
        conn, "INSERT OR REPLACE INTO document_search (chunk, damaged, texts, meta) VALUES (?1, ?2, ?3, ?4)");
    if (!put) return fail(put.error());
    sqlite3_stmt* p = put->raw();
    const std::string meta = chunk_rows.meta();
    sqlite3_bind_int64(p, 1, chunk);
    sqlite3_bind_int(p, 2, chunk_rows.damaged);
    sqlite3_bind_blob64(p, 3, chunk_rows.texts.data(), chunk_rows.texts.size(), SQLITE_STATIC);
    sqlite3_bind_blob64(p, 4, meta.data(), meta.size(), SQLITE_STATIC);
    written = put->run();
  }
  if (!written) return written;
  return common::sql::execute(conn, "DELETE FROM document_search_stale WHERE doc BETWEEN ?1 AND ?2",
                              static_cast<int64_t>(first), static_cast<int64_t>(last));
}

// Folds chunk `chunk` again from the documents rows it spans, and forgets them as changed.
Status rebuild_chunk(Connection& conn, sqlite3_int64 chunk, int* rows_read = nullptr) {
  const sqlite3_int64 first = chunk * kChunkRows, last = first + (kChunkRows - 1);
  auto select = Statement::prepare(conn, "SELECT " + std::string(kDocumentColumns) +
                                             ", rowid FROM documents WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid");
  if (!select) return fail(select.error());
  if (auto b = select->bind_all(static_cast<int64_t>(first), static_cast<int64_t>(last)); !b) return b;
  ChunkBuilder chunk_rows;
  if (auto st = add_rows(*select, chunk_rows); !st) return st;
  select = Statement();
  if (rows_read) *rows_read = chunk_rows.rows;
  return write_chunk(conn, chunk, chunk_rows);
}

// Finds the needle in folded texts: sixteen places at once are tried for two of its bytes (chosen
// away from the lead bytes that every Cyrillic letter shares), and only where both agree is the
// whole needle compared.
class NeedleFinder {
 public:
  explicit NeedleFinder(std::string_view needle) : needle_(needle) {
    const size_t n = needle_.size();
    last_ = n - 1;
    // A lead byte of a multi-byte letter says little; the byte after it says which letter.
    if (n > 2 && static_cast<unsigned char>(needle_[0]) >= 0xC0) first_ = 1;
  }

  // The first place at or after `from` where the needle begins, or npos.
  size_t find(std::string_view text, size_t from) const {
    const size_t n = needle_.size();
    if (text.size() < n || from > text.size() - n) return std::string_view::npos;
#if defined(__SSE2__)
    if (n >= 2) {
      const __m128i a = _mm_set1_epi8(needle_[first_]);
      const __m128i b = _mm_set1_epi8(needle_[last_]);
      const char* p = text.data();
      const size_t last_start = text.size() - n;  // the last place the needle may begin
      size_t i = from;
      for (; i + 16 <= last_start + 1; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + first_));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + last_));
        unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(y, b))));
        while (mask) {
          const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
          if (std::memcmp(p + at, needle_.data(), n) == 0) return at;
          mask &= mask - 1;
        }
      }
      for (; i <= last_start; ++i)
        if (p[i + first_] == needle_[first_] && p[i + last_] == needle_[last_] &&
            std::memcmp(p + i, needle_.data(), n) == 0)
          return i;
      return std::string_view::npos;
    }
#endif
    return text.find(needle_, from);
  }

 private:
  std::string_view needle_;
  size_t first_ = 0, last_ = 0;
};

std::string_view blob_view(sqlite3_stmt* st, int col) {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(st, col));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st, col))) : std::string_view();
}

struct ChunkEntry {
  sqlite3_int64 rowid;
  std::string_view created_at;
  std::optional<std::string_view> group;
  std::array<uint16_t, kSearched.size()> refs;  // its texts by number
  size_t ref_count;
};

// A chunk's meta read back; false when the bytes do not hold together (the scan answers then).
bool decode_meta(std::string_view meta, size_t texts_size, std::vector<uint32_t>& ends, std::vector<ChunkEntry>& docs) {
  ends.clear();
  docs.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(meta.data());
  size_t at = 0;
  auto have = [&](size_t n) { return meta.size() - at >= n; };
  if (!have(4)) return false;
  const size_t count = static_cast<size_t>(get_le(p, 4));
  at = 4;
  if ((meta.size() - at) / 4 < count) return false;
  for (size_t i = 0; i < count; ++i, at += 4) {
    ends.push_back(static_cast<uint32_t>(get_le(p + at, 4)));
    if (ends.back() > texts_size || (i > 0 && ends[i] < ends[i - 1])) return false;
  }
  while (at < meta.size()) {
    if (!have(10)) return false;
    ChunkEntry e;
    e.rowid = static_cast<sqlite3_int64>(get_le(p + at, 8));
    const size_t time_size = static_cast<size_t>(get_le(p + at + 8, 2));
    at += 10;
    if (!have(time_size + 2)) return false;
    e.created_at = meta.substr(at, time_size);
    at += time_size;
    const auto group_size = static_cast<uint16_t>(get_le(p + at, 2));
    at += 2;
    if (group_size != kNoGroup) {
      if (!have(group_size)) return false;
      e.group = meta.substr(at, group_size);
      at += group_size;
    }
    if (!have(1)) return false;
    e.ref_count = p[at++];
    if (e.ref_count > e.refs.size() || !have(2 * e.ref_count)) return false;
    for (size_t i = 0; i < e.ref_count; ++i, at += 2) {
      e.refs[i] = static_cast<uint16_t>(get_le(p + at, 2));
      if (e.refs[i] >= count) return false;
    }
    docs.push_back(e);
  }
  return true;
}

// Folds again only the listed rows of a chunk: its other entries are carried over as they are, so
// the rows changed are read, not the 128 rows of their chunk. A chunk missing, holding a damaged
// row or not read back whole is folded from its rows instead.
Status refold_listed_rows(Connection& conn, sqlite3_int64 chunk) {
  const sqlite3_int64 first = chunk * kChunkRows, last = first + (kChunkRows - 1);
  auto stored = Statement::prepare(conn, "SELECT damaged, texts, meta FROM document_search WHERE chunk = ?1");
  if (!stored) return fail(stored.error());
  if (auto b = stored->bind(1, static_cast<int64_t>(chunk)); !b) return b;
  auto row = stored->step();
  if (!row) return fail(row.error());
  std::vector<uint32_t> ends;
  std::vector<ChunkEntry> entries;
  const std::string_view texts = *row ? blob_view(stored->raw(), 1) : std::string_view();
  if (!*row || sqlite3_column_type(stored->raw(), 0) != SQLITE_INTEGER || sqlite3_column_int64(stored->raw(), 0) != 0 ||
      !decode_meta(blob_view(stored->raw(), 2), texts.size(), ends, entries)) {
    stored = Statement();
    return rebuild_chunk(conn, chunk);
  }
  std::vector<sqlite3_int64> listed;
  {
    auto st =
        Statement::prepare(conn, "SELECT doc FROM document_search_stale WHERE doc BETWEEN ?1 AND ?2 ORDER BY doc");
    if (!st) return fail(st.error());
    if (auto b = st->bind_all(static_cast<int64_t>(first), static_cast<int64_t>(last)); !b) return b;
    for (;;) {
      auto r = st->step();
      if (!r) return fail(r.error());
      if (!*r) break;
      listed.push_back(sqlite3_column_int64(st->raw(), 0));
    }
  }
  ChunkBuilder chunk_rows;
  std::array<uint16_t, kSearched.size()> refs{};
  for (const auto& e : entries) {
    if (std::binary_search(listed.begin(), listed.end(), e.rowid)) continue;
    for (size_t i = 0; i < e.ref_count; ++i) {
      const size_t begin = e.refs[i] == 0 ? 0 : ends[e.refs[i] - 1];
      refs[i] = chunk_rows.text_number(texts.substr(begin, ends[e.refs[i]] - 1 - begin));
    }
    chunk_rows.add_entry(e.rowid, e.created_at, e.group, refs.data(), e.ref_count);
    ++chunk_rows.rows;
  }
  stored = Statement();  // the views into its blobs are not used past here
  entries.clear();
  auto select = Statement::prepare(conn, "SELECT " + std::string(kDocumentColumns) +
                                             ", rowid FROM documents WHERE rowid IN (SELECT DISTINCT doc FROM "
                                             "document_search_stale WHERE doc BETWEEN ?1 AND ?2)");
  if (!select) return fail(select.error());
  if (auto b = select->bind_all(static_cast<int64_t>(first), static_cast<int64_t>(last)); !b) return b;
  if (auto st = add_rows(*select, chunk_rows); !st) return st;
  select = Statement();
  return write_chunk(conn, chunk, chunk_rows);
}

// The search through the index; absent where only the scan can answer exactly (a damaged row or
// group, a text the index cannot hold, a file without the index, a database not in UTF-8).
Result<std::optional<std::vector<Document>>> search_with_index(Connection& conn, const std::string& needle) {
  using Answer = std::optional<std::vector<Document>>;
  if (needle.find(kTextEnd) != std::string::npos) return Answer();
  auto utf8 = stores_utf8(conn);
  if (!utf8) return fail(utf8.error());
  if (!*utf8) return Answer();

  // The rows below covered_from are not indexed yet, and the listed ones changed since their chunk
  // was folded: both are read from the documents.
  auto below = prepare_scan(conn, " AND rowid < ?2");
  if (!below) return fail(below.error());
  // The bound sits inside the list: a condition beside the row functions might be tried after them.
  auto changed = prepare_scan(conn, " AND rowid IN (SELECT DISTINCT doc FROM document_search_stale WHERE doc >= ?2)");
  if (!changed) return missing_index_table(changed.error()) ? Result<Answer>(Answer()) : fail(changed.error());
  auto state = Statement::prepare(conn, "SELECT covered_from FROM document_search_state WHERE only = 1");
  if (!state) return missing_index_table(state.error()) ? Result<Answer>(Answer()) : fail(state.error());
  auto state_row = state->step();
  if (!state_row) return fail(state_row.error());
  if (!*state_row || sqlite3_column_type(state->raw(), 0) != SQLITE_INTEGER) return Answer();
  const sqlite3_int64 covered_from = sqlite3_column_int64(state->raw(), 0);
  state = Statement();

  auto groups = load_group_names(conn);
  if (!groups) return fail(groups.error());
  // Groups whose name holds the needle; an unreadable name is the scan's to report.
  std::unordered_map<std::string, bool, TextHash, std::equal_to<>> matching_groups;
  {
    std::string scratch;
    for (const auto& [id, group] : *groups) {
      if (!group.readable) return Answer();
      if (folded_contains(group.name, needle, scratch).value_or(false)) matching_groups.emplace(id, true);
    }
  }

  Scan scan(needle, *groups);
  for (Statement* st : {&*below, &*changed}) {
    if (sqlite3_bind_int64(st->raw(), 2, covered_from) != SQLITE_OK) return fail(conn.errmsg());
    auto ran = run_scan(*st, scan);
    if (!ran) return fail(ran.error());
    if (!*ran) return Answer();
  }
  below = Statement();
  changed = Statement();

  std::vector<sqlite3_int64> stale;  // ascending
  {
    auto list = Statement::prepare(conn, "SELECT doc FROM document_search_stale WHERE doc >= ?1 ORDER BY doc");
    if (!list) return fail(list.error());
    if (auto b = list->bind(1, static_cast<int64_t>(covered_from)); !b) return fail(b.error());
    for (;;) {
      auto row = list->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      stale.push_back(sqlite3_column_int64(list->raw(), 0));
    }
  }

  // texts before meta: a chunk without the needle is passed without reading its meta's pages.
  auto chunks = Statement::prepare(
      conn, "SELECT damaged, texts, meta FROM document_search WHERE chunk >= ?1 ORDER BY chunk DESC");
  if (!chunks) return fail(chunks.error());
  if (auto b = chunks->bind(1, static_cast<int64_t>(chunk_of(covered_from))); !b) return fail(b.error());
  sqlite3_stmt* raw = chunks->raw();
  const NeedleFinder finder(needle);
  auto& newest = scan.newest;
  std::vector<uint32_t> ends;
  std::vector<ChunkEntry> entries;
  std::vector<char> holds;  // per distinct text of the chunk: whether it holds the needle
  auto take = [&](const ChunkEntry& e) {
    Hit hit{std::string(e.created_at), e.rowid};
    if (newest.size() == kSearchLimit) {
      if (!(hit < newest.front())) return;
      std::pop_heap(newest.begin(), newest.end());
      newest.pop_back();
    }
    newest.push_back(std::move(hit));
    std::push_heap(newest.begin(), newest.end());
  };
  for (;;) {
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return fail(conn.errmsg());
    if (sqlite3_column_type(raw, 0) != SQLITE_INTEGER || sqlite3_column_int64(raw, 0) != 0) return Answer();
    const std::string_view texts = blob_view(raw, 1);
    size_t found = finder.find(texts, 0);
    if (found == std::string_view::npos && matching_groups.empty()) continue;  // the whole chunk passed
    if (!decode_meta(blob_view(raw, 2), texts.size(), ends, entries)) return Answer();
    holds.assign(ends.size(), 0);
    while (found != std::string_view::npos) {
      // The needle holds no NUL, so it lies within the text it starts in.
      const size_t text = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), found) - ends.begin());
      if (text >= ends.size()) return Answer();
      holds[text] = 1;
      found = finder.find(texts, ends[text]);
    }
    for (const auto& e : entries) {
      if (e.rowid < covered_from || std::binary_search(stale.begin(), stale.end(), e.rowid)) continue;
      bool match = e.group && !matching_groups.empty() && matching_groups.count(*e.group) != 0;
      for (size_t i = 0; i < e.ref_count && !match; ++i) match = holds[e.refs[i]] != 0;
      if (match) take(e);
    }
  }
  chunks = Statement();
  return read_hits(conn, std::move(newest));
}

}  // namespace

Result<std::vector<Document>> scan_all_documents_with_group(Connection& conn, std::string_view search) {
  std::string needle;
  fold_case_into(common::trim_unicode(search), needle);
  if (needle.empty()) return std::vector<Document>();

  // One pass over the table, newest rows first, keeps the 50 newest matches without sorting the
  // whole catalogue (the sort of every row costs more than the search itself); the rows are checked
  // and matched by the row functions inside SQLite. A damaged row that may matter sends the search
  // the slow way, which reports it exactly where the time order meets it.
  auto utf8 = stores_utf8(conn);
  if (!utf8) return fail(utf8.error());
  if (!*utf8) return search_in_time_order(conn, needle);
  auto groups = load_group_names(conn);
  if (!groups) return fail(groups.error());
  auto st = prepare_scan(conn);
  if (!st) return fail(st.error());
  Scan scan(needle, *groups);
  auto whole = run_scan(*st, scan);
  if (!whole) return fail(whole.error());
  if (!*whole) return search_in_time_order(conn, needle);
  st = Statement();
  auto found = read_hits(conn, std::move(scan.newest));
  if (!found) return fail(found.error());
  if (!*found) return fail("Document row vanished during the search");
  return std::move(**found);
}

Result<std::vector<Document>> list_all_documents_with_group(Connection& conn, std::string_view search) {
  std::string needle;
  fold_case_into(common::trim_unicode(search), needle);
  if (needle.empty()) return std::vector<Document>();
  auto run = [&]() -> Result<std::vector<Document>> {
    auto indexed = search_with_index(conn, needle);
    if (!indexed) return fail(indexed.error());
    if (*indexed) return std::move(**indexed);
    return scan_all_documents_with_group(conn, search);
  };
  // The index, the list of changed rows and the documents read from one snapshot.
  if (conn.in_transaction()) return run();
  return common::sql::with_transaction(conn, run);
}

Result<bool> build_document_search_step(Connection& conn, int batch) {
  return common::sql::with_write_transaction(conn, [&]() -> Result<bool> {
    auto state = Statement::prepare(conn, "SELECT covered_from FROM document_search_state WHERE only = 1");
    if (!state) return fail(state.error());
    auto row = state->step();
    if (!row) return fail(row.error());
    if (!*row) return fail("document_search_state has no row");
    auto covered = state->i64(0);
    if (!covered) return fail(covered.error());
    state = Statement();
    sqlite3_int64 covered_from = *covered;
    auto top = Statement::prepare(conn, "SELECT max(rowid) FROM documents WHERE rowid < ?1");
    if (!top) return fail(top.error());
    int done_rows = 0;
    bool any = false;
    while (done_rows < batch) {
      top->reset();
      if (auto b = top->bind(1, static_cast<int64_t>(covered_from)); !b) return fail(b.error());
      auto r = top->step();
      if (!r) return fail(r.error());
      if (!*r || sqlite3_column_type(top->raw(), 0) == SQLITE_NULL) break;
      const sqlite3_int64 chunk = chunk_of(sqlite3_column_int64(top->raw(), 0));
      int rows = 0;
      if (auto st = rebuild_chunk(conn, chunk, &rows); !st) return fail(st.error());
      done_rows += rows;
      covered_from = chunk * kChunkRows;
      any = true;
    }
    top = Statement();
    if (!any) return true;  // nothing was left below
    if (auto moved = common::sql::execute(conn, "UPDATE document_search_state SET covered_from = ?1 WHERE only = 1",
                                          static_cast<int64_t>(covered_from));
        !moved)
      return fail(moved.error());
    return false;
  });
}

Status build_document_search(Connection& conn) {
  // Small steps: each holds the write lock only briefly, so the window's own writes barely wait.
  constexpr int kBatch = 4096;
  for (;;) {
    auto done = build_document_search_step(conn, kBatch);
    if (!done) return fail(done.error());
    if (*done) break;
  }
  // Then the chunks of rows changed by others or in bulk, a few dozen a transaction.
  for (;;) {
    auto more = common::sql::with_write_transaction(conn, [&]() -> Result<bool> {
      auto listed = Statement::prepare(
          conn, "SELECT DISTINCT doc >> " + std::to_string(kChunkBits) + " FROM document_search_stale LIMIT 32");
      if (!listed) return fail(listed.error());
      std::vector<sqlite3_int64> touched;
      for (;;) {
        auto row = listed->step();
        if (!row) return fail(row.error());
        if (!*row) break;
        touched.push_back(sqlite3_column_int64(listed->raw(), 0));
      }
      listed = Statement();
      for (sqlite3_int64 chunk : touched)
        if (auto st = refold_listed_rows(conn, chunk); !st) return fail(st.error());
      return !touched.empty();
    });
    if (!more) return fail(more.error());
    if (!*more) return {};
  }
}

}  // namespace catalogue
