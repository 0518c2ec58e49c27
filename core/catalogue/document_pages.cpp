#include "core/catalogue/document_pages.hpp"

#include <fmt/format.h>

#include <limits>

namespace db {

using common::fail;
using common::Result;
using common::Status;
using common::sql::Connection;
using common::sql::execute;
using common::sql::Statement;
using records::DocumentPage;

namespace {

Status renumber_in_two_passes(Connection& conn, const std::string& document_id) {
  // The pages in their present order; ties cannot occur under UNIQUE(document_id, page_num), but
  // rowid keeps the order fixed if a damaged file has them.
  auto st = Statement::prepare(conn,
                               "SELECT id, page_num FROM document_pages WHERE document_id = ?1 "
                               "ORDER BY page_num, rowid");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, document_id); !b) return b;
  std::vector<std::string> ids;
  int64_t highest = 0;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto id = st->text(0);
    if (!id) return fail(id.error());
    auto num = st->i64(1);
    if (!num) return fail(num.error());
    ids.push_back(std::move(*id));
    highest = std::max(highest, *num);
  }
  const int64_t count = static_cast<int64_t>(ids.size());
  // First pass: park every page above both its old and its final number, so no update can meet a
  // page still holding the number it asks for; second pass: the final numbers 1..n.
  const int64_t parking = std::max(highest, count) + 1;
  auto update = Statement::prepare(conn, "UPDATE document_pages SET page_num = ?1 WHERE id = ?2");
  if (!update) return fail(update.error());
  for (int pass = 0; pass < 2; ++pass) {
    for (int64_t i = 0; i < count; ++i) {
      update->reset();
      int64_t number = pass == 0 ? parking + i : i + 1;
      if (auto b = update->bind_all(number, ids[static_cast<size_t>(i)]); !b) return b;
      if (auto r = update->run(); !r) return r;
    }
  }
  return {};
}

}  // namespace

std::string make_page_id(std::string_view document_id, int32_t page_num) {
  return fmt::format("{}-p{:02}", document_id, page_num);
}

Result<DocumentPage> read_page_row(const Statement& row, int first) {
  return common::sql::read_row<DocumentPage>(row, records::columns::kPage, first);
}

Result<std::vector<DocumentPage>> list_document_pages(Connection& conn, const std::string& document_id) {
  auto st = Statement::prepare(
      conn, fmt::format("SELECT {} FROM document_pages WHERE document_id = ?1 ORDER BY page_num", kPageColumns));
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, document_id); !b) return fail(b.error());
  std::vector<DocumentPage> out;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    if (auto page = read_page_row(*st)) out.push_back(std::move(*page));
  }
  return out;
}

Result<int32_t> next_page_number(Connection& conn, const std::string& document_id) {
  // MAX(page_num) of a document without pages is NULL.
  auto max = common::sql::query_one<std::optional<int32_t>>(
      conn, "SELECT MAX(page_num) FROM document_pages WHERE document_id = ?1", document_id);
  if (!max) return fail(max.error());
  if (!*max) return 1;
  if (**max == std::numeric_limits<int32_t>::max()) return fail("Page number out of range in document " + document_id);
  return **max + 1;
}

Status renumber_document_pages(Connection& conn, const std::string& document_id) {
  if (auto s = conn.exec("SAVEPOINT renumber_pages"); !s) return s;
  auto done = renumber_in_two_passes(conn, document_id);
  if (!done) {
    (void)conn.exec("ROLLBACK TO renumber_pages");
    (void)conn.exec("RELEASE renumber_pages");
    return done;
  }
  if (auto r = conn.exec("RELEASE renumber_pages"); !r) {
    (void)conn.exec("ROLLBACK TO renumber_pages");
    (void)conn.exec("RELEASE renumber_pages");
    return r;
  }
  return {};
}

Status update_page_placement(Connection& conn, const std::string& page_id, const std::string& document_id,
                             int32_t page_num, const std::optional<std::string>& stored_path) {
  return execute(conn,
                 "UPDATE document_pages SET document_id=?1, page_num=?2, stored_path=COALESCE(?3, stored_path) "
                 "WHERE id=?4",
                 document_id, page_num, stored_path, page_id);
}

Status update_page_stored_path(Connection& conn, const std::string& page_id, const std::string& stored_path) {
  return execute(conn, "UPDATE document_pages SET stored_path=?1 WHERE id=?2", stored_path, page_id);
}

common::Status set_page_rotation(Connection& conn, const std::string& page_id, std::optional<int32_t> rotation) {
  std::optional<int64_t> value;
  if (rotation) value = *rotation;
  return common::sql::execute(conn, "UPDATE document_pages SET rotation=?1 WHERE id=?2", value, page_id);
}

}  // namespace db
