#include "core/catalogue/document_search.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "common/text.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/search_text.hpp"

namespace db {

using common::fail;
using common::Result;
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
enum Col : int {
  kId = 0, kGroupId, kDocType, kDocNumber, kDateFrom, kDateTo, kManufacturer, kConfidence, kOcrRaw, kStatus,
  kPageCount, kOriginalName, kCreatedAt, kUpdatedAt, kMaterialName, kOrganization, kBatchNumber, kGostTu,
  kSheetNumber, kRevisionNumber, kSortOrder, kGroupName
};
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
      case kId: case kStatus: case kCreatedAt: case kUpdatedAt:
        if (type != SQLITE_TEXT || (!is_searched(col) && !is_utf8_text(row.text[col]))) return false;
        break;
      case kConfidence:
        if (type != SQLITE_NULL && type != SQLITE_FLOAT && type != SQLITE_INTEGER) return false;
        break;
      case kPageCount: case kSortOrder: {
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
  bool operator<(const Hit& o) const { return created_at != o.created_at ? created_at > o.created_at : rowid > o.rowid; }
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
    const std::string_view created_at = p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(argv[1])))
                                          : std::string_view();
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

// The pass over every document row. The row functions are registered on the connection the first time
// they are needed, only for direct use in statements (never from a view or trigger of the file).
Result<Statement> prepare_scan(Connection& conn) {
  const std::string sql = "SELECT 1 FROM documents WHERE " + std::string(kWantedFunction) + "(?1, created_at) AND " +
                          std::string(kScanFunction) + "(?1, " + std::string(kDocumentColumns) +
                          ", rowid) ORDER BY rowid DESC";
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

}  // namespace

Result<std::vector<Document>> list_all_documents_with_group(Connection& conn, std::string_view search) {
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
  if (sqlite3_bind_pointer(st->raw(), 1, &scan, kScanPointer, nullptr) != SQLITE_OK) return fail(conn.errmsg());
  for (;;) {
    auto row = st->step();
    if (!row) return scan.damaged ? search_in_time_order(conn, needle) : fail(row.error());
    if (!*row) break;
  }
  std::vector<Hit> newest = std::move(scan.newest);
  st = Statement();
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
    if (!*row) return fail("Document row vanished during the search");
    auto doc = read_document_row(*one);
    if (!doc) return fail(doc.error());
    found.push_back(std::move(*doc));
  }
  return found;
}

}  // namespace db
