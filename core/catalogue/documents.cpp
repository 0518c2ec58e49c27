#include "core/catalogue/documents.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

namespace catalogue {

using common::fail;
using common::Result;
using common::sql::Connection;
using common::sql::Statement;
using records::Document;

namespace {

// The rest of an id after every leading "DOC-", as a signed 32-bit number ("+" or "-" allowed).
std::optional<int64_t> parse_document_number(std::string_view id) {
  constexpr std::string_view prefix = "DOC-";
  while (id.substr(0, prefix.size()) == prefix) id.remove_prefix(prefix.size());
  if (!id.empty() && id.front() == '+') {
    id.remove_prefix(1);
    if (!id.empty() && (id.front() == '-' || id.front() == '+')) return std::nullopt;
  }
  if (id.empty()) return std::nullopt;
  int32_t value = 0;
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), value);
  if (ec != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return value;
}

// The next number after the single text the query yields; 1 when it yields no row or nothing
// readable. A failing step is an error: numbering from 1 again would hand out an id in use.
Result<int64_t> next_number_after(Connection& conn, std::string_view sql) {
  auto st = Statement::prepare(conn, sql);
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return 1;
  auto id = st->text(0);
  if (!id) return 1;
  auto n = parse_document_number(*id);
  return n ? *n + 1 : 1;
}

Result<std::vector<Document>> read_document_list(Connection& conn, std::string_view sql,
                                                 const std::optional<std::string>& arg, size_t expected = 0) {
  auto cached = conn.cached(sql);
  if (!cached) return fail(cached.error());
  Statement& st = **cached;
  if (arg)
    if (auto b = st.bind(1, *arg); !b) return fail(b.error());
  std::vector<Document> out;
  out.reserve(expected);
  for (;;) {
    auto row = st.step();
    if (!row) return fail(row.error());
    if (!*row) break;
    // Read in place; a row that does not read as a document is left out.
    Document& doc = out.emplace_back();
    if (!common::sql::read_row_into<Document>(st, records::columns::kDocument, doc)) out.pop_back();
  }
  return out;
}

}  // namespace

std::string format_document_id(int64_t number) { return fmt::format("DOC-{:06}", number); }

Result<std::string> next_document_id(Connection& conn) {
  // Ids past six digits (DOC-1000000) rank by length first, so numbering goes on past DOC-999999;
  // every other id keeps plain text order, so an odd id such as DOC-+000012 cannot outrank
  // DOC-000013 and hand that number out again.
  auto from_documents = next_number_after(
      conn,
      "SELECT id FROM documents WHERE id LIKE 'DOC-%' ORDER BY "
      "CASE WHEN id GLOB 'DOC-[1-9][0-9][0-9][0-9][0-9][0-9][0-9]*' AND substr(id, 5) NOT GLOB '*[^0-9]*' "
      "THEN length(id) ELSE 0 END DESC, id DESC LIMIT 1");
  if (!from_documents) return fail(from_documents.error());
  // A page moved into another document keeps its id, so its old document's number is still in use.
  auto from_pages = next_number_after(
      conn,
      "SELECT substr(id, 1, instr(id, '-p') - 1) AS prefix FROM document_pages "
      "WHERE id LIKE 'DOC-%' AND instr(id, '-p') > 0 ORDER BY "
      "CASE WHEN prefix GLOB 'DOC-[1-9][0-9][0-9][0-9][0-9][0-9][0-9]*' AND substr(prefix, 5) NOT GLOB '*[^0-9]*' "
      "THEN length(prefix) ELSE 0 END DESC, prefix DESC LIMIT 1");
  if (!from_pages) return fail(from_pages.error());
  return format_document_id(std::max(*from_documents, *from_pages));
}

Result<Document> read_document_row(const Statement& row, int first) {
  return common::sql::read_row<Document>(row, records::columns::kDocument, first);
}

Result<std::optional<Document>> get_document(Connection& conn, const std::string& id) {
  static const std::string sql = fmt::format("SELECT {} FROM documents WHERE id = ?1", kDocumentColumns);
  auto cached = conn.cached(sql);
  if (!cached) return fail(cached.error());
  Statement& st = **cached;
  if (auto b = st.bind(1, id); !b) return fail(b.error());
  auto row = st.step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<Document>();
  auto doc = read_document_row(st);
  if (!doc) return fail(doc.error());
  return std::optional<Document>(std::move(*doc));
}

Result<std::vector<Document>> list_group_documents(Connection& conn, const std::string& group_id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM documents WHERE group_id = ?1 ORDER BY sort_order ASC, id ASC", kDocumentColumns);
  // The list's room made at once: grown row by row, a group of thousands moves every record many
  // times over and maps fresh memory for each step.
  return read_document_list(conn, sql, group_id, group_size_hint(conn, group_id));
}

size_t group_size_hint(Connection& conn, const std::string& group_id) {
  auto count = conn.cached("SELECT COUNT(*) FROM documents WHERE group_id = ?1");
  if (!count) return 0;
  Statement& st = **count;
  if (!st.bind(1, group_id)) return 0;
  auto row = st.step();
  if (!row || !*row) return 0;
  return static_cast<size_t>(std::max<int64_t>(0, st.i64(0).value_or(0)));
}

Result<std::vector<std::string>> list_group_document_ids(Connection& conn, const std::string& group_id) {
  auto cached = conn.cached("SELECT id FROM documents WHERE group_id = ?1 ORDER BY sort_order ASC, id ASC");
  if (!cached) return fail(cached.error());
  Statement& st = **cached;
  if (auto b = st.bind(1, group_id); !b) return fail(b.error());
  std::vector<std::string> out;
  for (;;) {
    auto row = st.step();
    if (!row) return fail(row.error());
    if (!*row) break;
    if (auto id = st.text(0)) out.push_back(std::move(*id));
  }
  return out;
}

Result<std::vector<Document>> query_pending_documents(Connection& conn) {
  static const std::string sql =
      fmt::format("SELECT {} FROM documents WHERE status='pending' ORDER BY created_at", kDocumentColumns);
  return read_document_list(conn, sql, std::nullopt);
}

Result<std::vector<records::Document>> load_selected_documents(common::sql::Connection& conn,
                                                               const std::vector<std::string>& ids) {
  if (ids.empty()) return fail("No documents selected");
  // One statement for every id: a selection of thousands costs its rows, not thousands of parses.
  auto st = Statement::prepare(conn, fmt::format("SELECT {} FROM documents WHERE id = ?1", kDocumentColumns));
  if (!st) return fail(st.error());
  std::vector<records::Document> out;
  out.reserve(ids.size());
  for (const auto& id : ids) {
    st->reset();
    if (auto b = st->bind(1, id); !b) return fail(b.error());
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) return fail(fmt::format("Document not found: {}", id));
    auto doc = read_document_row(*st);
    if (!doc) return fail(doc.error());
    out.push_back(std::move(*doc));
  }
  return out;
}

Result<std::string> DocumentIdSequence::next(Connection& conn) {
  if (number_) {
    ++*number_;
    // Another program on the same project may have taken the number since: looked up by key,
    // which is cheap, and the full lookup done again only then.
    const std::string id = format_document_id(*number_);
    auto taken = common::sql::query_one<int64_t>(
        conn,
        "SELECT EXISTS(SELECT 1 FROM documents WHERE id = ?1) OR "
        "EXISTS(SELECT 1 FROM document_pages WHERE id >= ?1 || '-p' AND id < ?1 || '-q')",
        id);
    if (!taken) return fail(taken.error());
    if (*taken == 0) return id;
  }
  auto first = next_document_id(conn);
  if (!first) return first;
  number_ = std::stoll(first->substr(4));
  return format_document_id(*number_);
}

}  // namespace catalogue
