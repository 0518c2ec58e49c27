#include "core/catalogue/document_pages.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "common/json_writer.hpp"

namespace catalogue {

using common::fail;
using common::Result;
using common::Status;
using common::sql::Connection;
using common::sql::execute;
using common::sql::Statement;
using records::DocumentPage;

namespace {

// Gives each page its number, never letting two pages of the document share one on the way,
// whatever order the rows are visited in: first every page is parked above both its old and its
// final number, then each takes its final number.
Status number_in_two_passes(Connection& conn, const std::vector<PageNumber>& numbers, int64_t highest) {
  int64_t top = highest;
  for (const auto& n : numbers) top = std::max<int64_t>(top, n.page_num);
  const int64_t parking = top + 1;
  auto update = Statement::prepare(conn, "UPDATE document_pages SET page_num = ?1 WHERE id = ?2");
  if (!update) return fail(update.error());
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < numbers.size(); ++i) {
      update->reset();
      const int64_t number = pass == 0 ? parking + static_cast<int64_t>(i) : numbers[i].page_num;
      if (auto b = update->bind_all(number, numbers[i].page_id); !b) return b;
      if (auto r = update->run(); !r) return r;
    }
  }
  return {};
}

// The document's pages as (id, page_num) in their present order; ties cannot occur under
// UNIQUE(document_id, page_num), but rowid keeps the order fixed if a damaged file has them.
struct PresentNumber {
  std::string page_id;
  int64_t page_num;
};

Result<std::vector<PresentNumber>> present_numbers(Connection& conn, const std::string& document_id) {
  auto st = Statement::prepare(conn,
                               "SELECT id, page_num FROM document_pages WHERE document_id = ?1 "
                               "ORDER BY page_num, rowid");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, document_id); !b) return fail(b.error());
  std::vector<PresentNumber> out;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto id = st->text(0);
    if (!id) return fail(id.error());
    auto num = st->i64(1);
    if (!num) return fail(num.error());
    out.push_back({std::move(*id), *num});
  }
  return out;
}

Status in_savepoint(Connection& conn, const std::function<Status()>& work) {
  if (auto s = conn.exec("SAVEPOINT renumber_pages"); !s) return s;
  auto done = work();
  if (done) done = conn.exec("RELEASE renumber_pages");
  if (!done) {
    (void)conn.exec("ROLLBACK TO renumber_pages");
    (void)conn.exec("RELEASE renumber_pages");
  }
  return done;
}

}  // namespace

std::string make_page_id(std::string_view document_id, int32_t page_num) {
  return fmt::format("{}-p{:02}", document_id, page_num);
}

Result<DocumentPage> read_page_row(const Statement& row, int first) {
  return common::sql::read_row<DocumentPage>(row, records::columns::kPage, first);
}

// Appends the page of each row left in `st`: a row that does not convert is skipped, a failed step
// is the read's error, never a shorter list.
static Status append_page_rows(Statement& st, std::vector<DocumentPage>& out) {
  for (;;) {
    auto row = st.step();
    if (!row) return fail(row.error());
    if (!*row) return {};
    DocumentPage& page = out.emplace_back();
    if (!common::sql::read_row_into<DocumentPage>(st, records::columns::kPage, page)) out.pop_back();
  }
}

Result<std::vector<DocumentPage>> list_document_pages(Connection& conn, const std::string& document_id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM document_pages WHERE document_id = ?1 ORDER BY page_num", kPageColumns);
  auto cached = conn.cached(sql);
  if (!cached) return fail(cached.error());
  if (auto b = (*cached)->bind(1, document_id); !b) return fail(b.error());
  std::vector<DocumentPage> out;
  if (auto read = append_page_rows(**cached, out); !read) return fail(read.error());
  return out;
}

Result<std::vector<std::vector<DocumentPage>>> list_pages_of_documents(Connection& conn,
                                                                       const std::vector<std::string>& document_ids) {
  std::vector<std::vector<DocumentPage>> out(document_ids.size());
  if (document_ids.empty()) return out;
  // One statement for every id, handed them as one JSON array; each row says which id's place it
  // fills. An id given twice fills both places.
  std::string list = "[";
  for (const auto& id : document_ids) {
    if (list.size() > 1) list += ',';
    common::append_json_string(list, id);
  }
  list += ']';
  auto st = Statement::prepare(
      conn, fmt::format("SELECT {}, j.key FROM json_each(?1) AS j JOIN document_pages AS p ON p.document_id = j.value",
                        common::sql::column_list(common::sql::Columns<DocumentPage>(records::columns::kPage), "p.")));
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, list); !b) return fail(b.error());
  const int place_column = static_cast<int>(std::size(records::columns::kPage));
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    const int64_t place = sqlite3_column_int64(st->raw(), place_column);
    if (place < 0 || static_cast<size_t>(place) >= out.size()) continue;
    if (auto page = read_page_row(*st)) out[static_cast<size_t>(place)].push_back(std::move(*page));
  }
  // Each document's pages by page_num, whatever order the rows came in.
  auto by_number = [](const DocumentPage& a, const DocumentPage& b) { return a.page_num < b.page_num; };
  for (auto& pages : out)
    if (!std::is_sorted(pages.begin(), pages.end(), by_number)) std::stable_sort(pages.begin(), pages.end(), by_number);
  return out;
}

Result<std::vector<DocumentPage>> list_pages_of_group(Connection& conn, const std::string& group_id) {
  const std::string columns =
      common::sql::column_list(common::sql::Columns<DocumentPage>(records::columns::kPage), "p.");
  // The rows as they come, each with its document's place, put in order here: ordered by SQLite,
  // every row of a supply of thousands is first copied into a sorter of its own.
  auto st = Statement::prepare(conn, fmt::format("SELECT {}, d.sort_order FROM documents d JOIN document_pages p "
                                                 "ON p.document_id = d.id WHERE d.group_id = ?1",
                                                 columns));
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, group_id); !b) return fail(b.error());
  const int place_column = static_cast<int>(std::size(records::columns::kPage));
  struct Placed {
    int64_t sort_order;
    size_t at;
  };
  std::vector<DocumentPage> pages;
  std::vector<Placed> order;
  bool whole_numbers = true;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    // A place that is no whole number orders as SQL orders mixed values: left to SQLite below.
    if (sqlite3_column_type(st->raw(), place_column) != SQLITE_INTEGER) {
      whole_numbers = false;
      break;
    }
    auto page = read_page_row(*st);
    if (!page) continue;
    order.push_back({sqlite3_column_int64(st->raw(), place_column), pages.size()});
    pages.push_back(std::move(*page));
  }
  std::vector<DocumentPage> out;
  if (!whole_numbers) {
    auto sorted = Statement::prepare(conn, fmt::format("SELECT {} FROM documents d JOIN document_pages p "
                                                       "ON p.document_id = d.id WHERE d.group_id = ?1 "
                                                       "ORDER BY d.sort_order, d.id, p.page_num",
                                                       columns));
    if (!sorted) return fail(sorted.error());
    if (auto b = sorted->bind(1, group_id); !b) return fail(b.error());
    if (auto read = append_page_rows(*sorted, out); !read) return fail(read.error());
    return out;
  }
  // By place, then document id (a page's document_id is its document's id, compared byte by byte
  // as SQLite compares text), then page number.
  std::stable_sort(order.begin(), order.end(), [&](const Placed& a, const Placed& b) {
    if (a.sort_order != b.sort_order) return a.sort_order < b.sort_order;
    const DocumentPage& pa = pages[a.at];
    const DocumentPage& pb = pages[b.at];
    if (const int c = pa.document_id.compare(pb.document_id); c != 0) return c < 0;
    return pa.page_num < pb.page_num;
  });
  out.reserve(pages.size());
  for (const Placed& placed : order) out.push_back(std::move(pages[placed.at]));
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
  return in_savepoint(conn, [&]() -> Status {
    auto present = present_numbers(conn, document_id);
    if (!present) return fail(present.error());
    std::vector<PageNumber> numbers;
    int64_t highest = 0;
    for (size_t i = 0; i < present->size(); ++i) {
      highest = std::max<int64_t>(highest, (*present)[i].page_num);
      numbers.push_back({(*present)[i].page_id, static_cast<int32_t>(i + 1)});
    }
    return number_in_two_passes(conn, numbers, highest);
  });
}

Result<std::vector<PageNumber>> list_page_numbers(Connection& conn, const std::string& document_id) {
  auto present = present_numbers(conn, document_id);
  if (!present) return fail(present.error());
  std::vector<PageNumber> out;
  for (auto& p : *present) {
    if (p.page_num < 1 || p.page_num > std::numeric_limits<int32_t>::max())
      return fail("Page number out of range in document " + document_id);
    out.push_back({std::move(p.page_id), static_cast<int32_t>(p.page_num)});
  }
  return out;
}

Status set_page_numbers(Connection& conn, const std::string& document_id, const std::vector<PageNumber>& numbers) {
  return in_savepoint(conn, [&]() -> Status {
    auto present = present_numbers(conn, document_id);
    if (!present) return fail(present.error());
    int64_t highest = 0;
    for (const auto& p : *present) highest = std::max<int64_t>(highest, p.page_num);
    return number_in_two_passes(conn, numbers, highest);
  });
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

Status update_page_stored_paths(Connection& conn, const std::vector<PageStoredPath>& pages) {
  if (pages.empty()) return {};
  // One statement for all the pages, handed their ids and paths as one JSON object: a statement
  // run once per page pays its start and end again for every row. A page named twice takes its
  // last path, as rows written in order would. The paths go in the order given, as the rows mostly
  // lie: SQLite's table of the rows to change then grows at its end, where growing at its start
  // (the list written backwards) splits and rebalances its pages over and over.
  std::unordered_map<std::string_view, size_t> last;
  last.reserve(pages.size());
  size_t length = 2;
  for (size_t i = 0; i < pages.size(); ++i) {
    last.insert_or_assign(pages[i].page_id, i);
    length += pages[i].page_id.size() + pages[i].stored_path.size() + 6;
  }
  std::string changes = "{";
  changes.reserve(length);
  for (size_t i = 0; i < pages.size(); ++i) {
    if (last.find(pages[i].page_id)->second != i) continue;
    if (changes.size() > 1) changes += ',';
    common::append_json_string(changes, pages[i].page_id);
    changes += ':';
    common::append_json_string(changes, pages[i].stored_path);
  }
  changes += '}';
  return execute(conn,
                 "UPDATE document_pages SET stored_path = j.value FROM json_each(?1) AS j "
                 "WHERE document_pages.id = j.key",
                 changes);
}

common::Status set_page_rotation(Connection& conn, const std::string& page_id, std::optional<int32_t> rotation) {
  std::optional<int64_t> value;
  if (rotation) value = *rotation;
  return common::sql::execute(conn, "UPDATE document_pages SET rotation=?1 WHERE id=?2", value, page_id);
}

}  // namespace catalogue
