#include "core/db/document_search.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

#include "common/text.hpp"
#include "core/db/documents.hpp"
#include "core/db/search_text.hpp"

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
  kSheetNumber, kRevisionNumber, kSortOrder, kGroupName, kRowid
};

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
  std::array<int, kColumns> type{};
  std::array<std::string_view, kColumns> text{};

  void load(sqlite3_stmt* st) {
    for (int col = 0; col < kColumns; ++col) {
      sqlite3_value* v = sqlite3_column_value(st, col);
      type[col] = sqlite3_value_type(v);
      if (type[col] == SQLITE_TEXT) {
        // The stored bytes as they are: asking for text would copy each value to add a terminator.
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_blob(v));
        text[col] = p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
      } else {
        text[col] = std::string_view();
      }
    }
  }
};

bool is_searched(int col) { return std::find(kSearched.begin(), kSearched.end(), col) != kSearched.end(); }

// Whether read_document_row would take this row, checked in place without building the record.
// The UTF-8 of the searched texts is left to the caller: folding them checks it.
bool row_is_readable(const RowView& row, sqlite3_stmt* st) {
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
        const sqlite3_int64 v = sqlite3_column_int64(st, col);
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

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class FoldMemo {
 public:
  explicit FoldMemo(const std::string& needle) : needle_(needle) {}
  std::optional<bool> contains(std::string_view text, bool remember) {
    if (!remember) return folded_contains(text, needle_, scratch_);
    if (auto it = seen_.find(text); it != seen_.end()) return it->second;
    auto answer = folded_contains(text, needle_, scratch_);
    if (seen_.size() < kMaxRemembered) seen_.emplace(std::string(text), answer);
    return answer;
  }

 private:
  static constexpr size_t kMaxRemembered = 4096;
  const std::string& needle_;
  std::string scratch_;
  std::unordered_map<std::string, std::optional<bool>, TextHash, std::equal_to<>> seen_;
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

}  // namespace

Result<std::vector<Document>> list_all_documents_with_group(Connection& conn, std::string_view search) {
  std::string needle;
  fold_case_into(common::trim_unicode(search), needle);
  if (needle.empty()) return std::vector<Document>();

  // One pass in table order keeps the 50 newest matches without sorting the whole catalogue (the
  // sort of every row costs more than the search itself). A damaged row anywhere sends the search
  // the slow way, which reports it exactly where the time order meets it.
  auto utf8 = stores_utf8(conn);
  if (!utf8) return fail(utf8.error());
  if (!*utf8) return search_in_time_order(conn, needle);
  auto groups = load_group_names(conn);
  if (!groups) return fail(groups.error());
  auto st = Statement::prepare(conn, "SELECT " + std::string(kDocumentColumns) + ", NULL, rowid FROM documents ORDER BY rowid DESC");
  if (!st) return fail(st.error());
  sqlite3_stmt* raw = st->raw();
  std::vector<Hit> newest;  // a heap: the front is the oldest of the kept matches
  FoldMemo memo(needle);
  RowView view;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    view.load(raw);
    if (!row_is_readable(view, raw)) return search_in_time_order(conn, needle);
    const GroupName* group = nullptr;
    if (view.type[kGroupId] == SQLITE_TEXT) {
      auto it = groups->find(view.text[kGroupId]);
      if (it != groups->end()) group = &it->second;
    }
    if (group && !group->readable) return search_in_time_order(conn, needle);
    // Folding a searched text also checks its UTF-8; the texts after a match are checked as such.
    bool match = false, readable = true;
    for (int col : kSearched) {
      if (col == kGroupName) {
        if (group && !match) {
          if (group->match < 0) group->match = memo.contains(group->name, false).value_or(false);
          match = group->match > 0;
        }
        continue;
      }
      if (view.type[col] == SQLITE_NULL) continue;
      if (match) {
        readable = is_utf8_text(view.text[col]);
      } else {
        auto contains = memo.contains(view.text[col], is_repetitive(col));
        readable = contains.has_value();
        match = contains.value_or(false);
      }
      if (!readable) break;
    }
    if (!readable) return search_in_time_order(conn, needle);
    if (!match) continue;
    Hit hit{std::string(view.text[kCreatedAt]), sqlite3_column_int64(raw, kRowid)};
    if (newest.size() == kSearchLimit) {
      if (!(hit < newest.front())) continue;
      std::pop_heap(newest.begin(), newest.end());
      newest.pop_back();
    }
    newest.push_back(std::move(hit));
    std::push_heap(newest.begin(), newest.end());
  }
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
