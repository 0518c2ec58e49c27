#include "core/catalogue/document_list_json.hpp"

#include <sqlite3.h>

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "common/json_writer.hpp"
#include "common/text.hpp"
#include "core/catalogue/documents.hpp"
#include "core/records/catalogue_columns.hpp"
#include "core/records/catalogue_json.hpp"

namespace catalogue {

namespace {

using records::Document;

// How a column's value is read and written: the kind of the record member it fills.
enum class Kind { Text, OptText, Flag, OptFlag, Int32, OptInt32, Int64, OptInt64, Real, OptReal };

template <class T>
constexpr Kind kind_of() {
  if constexpr (std::is_same_v<T, std::string>) return Kind::Text;
  else if constexpr (std::is_same_v<T, std::optional<std::string>>) return Kind::OptText;
  else if constexpr (std::is_same_v<T, bool>) return Kind::Flag;
  else if constexpr (std::is_same_v<T, std::optional<bool>>) return Kind::OptFlag;
  else if constexpr (std::is_same_v<T, int32_t>) return Kind::Int32;
  else if constexpr (std::is_same_v<T, std::optional<int32_t>>) return Kind::OptInt32;
  else if constexpr (std::is_same_v<T, int64_t>) return Kind::Int64;
  else if constexpr (std::is_same_v<T, std::optional<int64_t>>) return Kind::OptInt64;
  else if constexpr (std::is_same_v<T, double>) return Kind::Real;
  else return Kind::OptReal;
}

bool may_be_null(Kind k) {
  return k == Kind::OptText || k == Kind::OptFlag || k == Kind::OptInt32 || k == Kind::OptInt64 || k == Kind::OptReal;
}

// One field of the answer: its key as written ("\"id\":") and the column that holds its value.
struct Slot {
  std::string key;
  int column = 0;
  Kind kind = Kind::Text;
};

// The fields in the order the record writer writes them, each with its column; none when a column
// has no field of that name or a column's member is not a plain kind (the table changed shape).
std::optional<std::array<Slot, records::kDocumentFieldCount>> document_slots() {
  constexpr auto& columns = records::columns::kDocument;
  static_assert(std::size(columns) == records::kDocumentFieldCount);
  std::array<Slot, records::kDocumentFieldCount> slots;
  std::array<bool, records::kDocumentFieldCount> filled{};
  for (std::size_t c = 0; c < std::size(columns); ++c) {
    const std::size_t field = records::match_document_field(columns[c].name);
    if (field >= slots.size() || filled[field]) return std::nullopt;
    filled[field] = true;
    Slot& slot = slots[field];
    slot.column = static_cast<int>(c);
    bool plain = true;
    std::visit(
        [&](auto member) {
          if constexpr (std::is_same_v<decltype(member), common::sql::CustomColumn<Document>>) plain = false;
          else slot.kind = kind_of<std::remove_cvref_t<decltype(std::declval<Document&>().*member)>>();
        },
        columns[c].member);
    if (!plain) return std::nullopt;
    common::append_json_string(slot.key, columns[c].name);
    slot.key += ':';
  }
  return slots;
}

bool is_ascii(const unsigned char* p, std::size_t n) {
  constexpr uint64_t highs = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & highs) return false;
  }
  for (; i < n; ++i)
    if (p[i] & 0x80) return false;
  return true;
}

template <class T>
void append_number(std::string& out, T number) {
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, number);
  out.append(digits, written.ptr);
}

// Appends the column's value as the row reader would take it and the writer write it; false, with
// nothing to count on in `out`, when the reader would refuse the value.
bool append_value(std::string& out, sqlite3_stmt* st, const Slot& slot) {
  const int type = sqlite3_column_type(st, slot.column);
  if (type == SQLITE_NULL && may_be_null(slot.kind)) {
    out += "null";
    return true;
  }
  switch (slot.kind) {
    case Kind::Text:
    case Kind::OptText: {
      if (type != SQLITE_TEXT) return false;
      const auto* p = sqlite3_column_text(st, slot.column);
      const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, slot.column));
      const std::string_view text(p ? reinterpret_cast<const char*>(p) : "", p ? n : 0);
      if (!is_ascii(reinterpret_cast<const unsigned char*>(text.data()), text.size()) && !common::is_valid_utf8(text))
        return false;
      common::append_json_string(out, text);
      return true;
    }
    case Kind::Flag:
    case Kind::OptFlag:
      if (type != SQLITE_INTEGER) return false;
      out += sqlite3_column_int64(st, slot.column) != 0 ? "true" : "false";
      return true;
    case Kind::Int32:
    case Kind::OptInt32: {
      if (type != SQLITE_INTEGER) return false;
      const int64_t v = sqlite3_column_int64(st, slot.column);
      if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
      append_number(out, static_cast<int32_t>(v));
      return true;
    }
    case Kind::Int64:
    case Kind::OptInt64:
      if (type != SQLITE_INTEGER) return false;
      append_number(out, static_cast<int64_t>(sqlite3_column_int64(st, slot.column)));
      return true;
    case Kind::Real:
    case Kind::OptReal: {
      double v;
      if (type == SQLITE_INTEGER) v = static_cast<double>(sqlite3_column_int64(st, slot.column));
      else if (type == SQLITE_FLOAT) v = sqlite3_column_double(st, slot.column);
      else return false;
      out += common::format_json_float(v);
      return true;
    }
  }
  return false;
}

// Whether the row reader would take the column's value, as append_value judges it, writing nothing.
bool value_reads(sqlite3_stmt* st, const Slot& slot) {
  const int type = sqlite3_column_type(st, slot.column);
  if (type == SQLITE_NULL && may_be_null(slot.kind)) return true;
  switch (slot.kind) {
    case Kind::Text:
    case Kind::OptText: {
      if (type != SQLITE_TEXT) return false;
      const auto* p = sqlite3_column_text(st, slot.column);
      const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, slot.column));
      return !p || is_ascii(p, n) || common::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(p), n));
    }
    case Kind::Flag:
    case Kind::OptFlag:
    case Kind::Int64:
    case Kind::OptInt64: return type == SQLITE_INTEGER;
    case Kind::Int32:
    case Kind::OptInt32: {
      if (type != SQLITE_INTEGER) return false;
      const int64_t v = sqlite3_column_int64(st, slot.column);
      return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
    }
    case Kind::Real:
    case Kind::OptReal: return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
  }
  return false;
}

}  // namespace

namespace {

using Slots = std::array<Slot, records::kDocumentFieldCount>;

// The rows a listing writes before it judges the room the rest of its answer needs.
constexpr std::size_t kSampleRows = 16;

// Steps through the group's rows as list_group_documents orders them; `row` gets each row and
// the slots, and answers whether it read the row.
template <class Row>
common::Status for_each_group_row(common::sql::Connection& conn, const std::string& group_id, const Slots& slots,
                                  Row&& row) {
  static const std::string sql =
      fmt::format("SELECT {} FROM documents WHERE group_id = ?1 ORDER BY sort_order ASC, id ASC", kDocumentColumns);
  auto st = conn.cached(sql);
  if (!st) return common::fail(st.error());
  if (auto b = (*st)->bind(1, group_id); !b) return common::fail(b.error());
  for (;;) {
    auto stepped = (*st)->step();
    if (!stepped) return common::fail(stepped.error());
    if (!*stepped) return {};
    row((*st)->raw(), slots);
  }
}

// Writes the row's fields after `out`'s end; false, with `out` as it was, when a value does not read.
bool append_row(std::string& out, sqlite3_stmt* st, const Slots& slots) {
  const std::size_t start = out.size();
  out += '{';
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (i > 0) out += ',';
    out += slots[i].key;
    if (!append_value(out, st, slots[i])) {
      out.resize(start);
      return false;
    }
  }
  out += '}';
  return true;
}

}  // namespace

common::Result<std::string> group_documents_json(common::sql::Connection& conn, const std::string& group_id) {
  static const auto slots = document_slots();
  if (!slots) {
    auto docs = list_group_documents(conn, group_id);
    if (!docs) return common::fail(docs.error());
    return records::documents_to_json(*docs);
  }
  // The answer's room is made once, from the group's count and the size of its first rows. Grown
  // by doubling, an answer of megabytes went through a dozen blocks, each copied into the next;
  // glibc gives the free memory they leave back to the system (past twice its largest mapped
  // block), so every call faulted all of it in afresh, a third of the listing's time.
  const std::size_t expected = group_size_hint(conn, group_id);
  std::string out = "[";
  std::size_t rows = 0, seen = 0;
  auto read = for_each_group_row(conn, group_id, *slots, [&](sqlite3_stmt* st, const Slots& s) {
    if (rows > 0) out += ',';
    if (append_row(out, st, s)) ++rows;
    else if (rows > 0) out.pop_back();
    if (++seen == kSampleRows && expected > seen) {
      // An eighth more than the sample's average for the rows to come, and room for the close.
      const std::size_t rest = (expected - seen) * (out.size() / seen + 1);
      out.reserve(out.size() + rest + rest / 8 + 2);
    }
  });
  if (!read) return common::fail(read.error());
  out += ']';
  return out;
}

common::Result<std::vector<std::string>> readable_group_document_ids(common::sql::Connection& conn,
                                                                     const std::string& group_id) {
  static const auto slots = document_slots();
  std::vector<std::string> ids;
  if (!slots) {
    auto docs = list_group_documents(conn, group_id);
    if (!docs) return common::fail(docs.error());
    for (auto& doc : *docs) ids.push_back(std::move(doc.id));
    return ids;
  }
  // The id field's column: every field of a readable row is a document's, the id a text.
  int id_column = 0;
  for (const auto& slot : *slots)
    if (slot.key == "\"id\":") id_column = slot.column;
  auto read = for_each_group_row(conn, group_id, *slots, [&](sqlite3_stmt* st, const Slots& s) {
    // A row is judged as the listing judges it, without writing it.
    for (const auto& slot : s)
      if (!value_reads(st, slot)) return;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, id_column));
    ids.emplace_back(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(st, id_column)));
  });
  if (!read) return common::fail(read.error());
  return ids;
}

common::Result<std::vector<DocumentGroupOf>> selected_document_groups(common::sql::Connection& conn,
                                                                      const std::vector<std::string>& ids) {
  static const auto slots = document_slots();
  std::vector<DocumentGroupOf> out;
  if (!slots || ids.empty()) {
    auto docs = load_selected_documents(conn, ids);
    if (!docs) return common::fail(docs.error());
    out.reserve(docs->size());
    for (auto& doc : *docs) out.push_back({std::move(doc.id), std::move(doc.group_id)});
    return out;
  }
  int group_column = -1;
  for (const auto& slot : *slots)
    if (slot.key == "\"group_id\":") group_column = slot.column;
  // One statement for every id, handed them as one JSON array; the document's columns come
  // first, as the row reader reads them, then the id's place in the array.
  std::string list = "[";
  for (const auto& id : ids) {
    if (list.size() > 1) list += ',';
    common::append_json_string(list, id);
  }
  list += ']';
  auto st = common::sql::Statement::prepare(
      conn, fmt::format("SELECT {}, j.key FROM json_each(?1) AS j LEFT JOIN documents AS d ON d.id = j.value",
                        common::sql::column_list<Document>(records::columns::kDocument, "d.")));
  if (!st) return common::fail(st.error());
  if (auto b = st->bind(1, list); !b) return common::fail(b.error());
  const int place_column = static_cast<int>(slots->size());
  out.resize(ids.size());
  std::vector<bool> found(ids.size(), false);
  // The first failing row in the order of the ids: its place and its error.
  std::optional<std::pair<std::size_t, std::string>> failed;
  for (;;) {
    auto stepped = st->step();
    if (!stepped) return common::fail(stepped.error());
    if (!*stepped) break;
    sqlite3_stmt* row = st->raw();
    const int64_t place = sqlite3_column_int64(row, place_column);
    if (place < 0 || static_cast<std::size_t>(place) >= ids.size()) continue;
    const auto at = static_cast<std::size_t>(place);
    // No document of that id: the id column is NULL.
    if (sqlite3_column_type(row, 0) == SQLITE_NULL) continue;
    found[at] = true;
    bool reads = true;
    for (const auto& slot : *slots) reads = reads && value_reads(row, slot);
    // A row the check refuses is read whole: the reader's own error is the answer.
    if (!reads) {
      if (auto doc = read_document_row(*st); !doc) {
        if (!failed || at < failed->first) failed.emplace(at, doc.error());
        continue;
      }
    }
    out[at].id = ids[at];
    if (sqlite3_column_type(row, group_column) != SQLITE_NULL)
      out[at].group_id.emplace(reinterpret_cast<const char*>(sqlite3_column_text(row, group_column)),
                               static_cast<std::size_t>(sqlite3_column_bytes(row, group_column)));
  }
  for (std::size_t at = 0; at < ids.size(); ++at) {
    if (failed && failed->first == at) return common::fail(failed->second);
    if (!found[at]) return common::fail(fmt::format("Document not found: {}", ids[at]));
  }
  return out;
}

}  // namespace catalogue
