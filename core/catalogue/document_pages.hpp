#pragma once
// The page rows of saved documents: listing, numbering, placing and re-pointing a page's file.
// Each operation runs without a transaction of its own (the page move and the supply operations
// call them inside theirs) and touches no files.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"
#include "core/records/catalogue_columns.hpp"

namespace catalogue {

// The page columns in the order read_page_row reads them.
inline constexpr std::string_view kPageColumns = common::sql::column_names<records::columns::kPage>;

// The id the system gives a page: "DOC-000012-p01".
std::string make_page_id(std::string_view document_id, int32_t page_num);

// Reads the 9 page columns starting at `first` (kPageColumns order).
common::Result<records::DocumentPage> read_page_row(const common::sql::Statement& row, int first = 0);

// The document's pages by page_num. Unreadable rows are left out; a failing step is an
// error, never a shorter list.
common::Result<std::vector<records::DocumentPage>> list_document_pages(common::sql::Connection& conn,
                                                                       const std::string& document_id);

// One more than the document's highest page_num, or 1 when it has no pages.
common::Result<int32_t> next_page_number(common::sql::Connection& conn, const std::string& document_id);

// Numbers the document's pages 1, 2, 3, … in the order of their former numbers. Never lets two
// pages of the document share a number on the way, whatever order SQLite visits the rows in, and
// is all-or-nothing (a savepoint, so it also nests inside the caller's transaction).
common::Status renumber_document_pages(common::sql::Connection& conn, const std::string& document_id);

// A page and its number in its document.
struct PageNumber {
  std::string page_id;
  int32_t page_num = 0;
};

// The document's pages with their numbers, in their present order.
common::Result<std::vector<PageNumber>> list_page_numbers(common::sql::Connection& conn,
                                                          const std::string& document_id);

// Gives the document's pages the numbers given, as renumber_document_pages does: never two pages
// of the document under one number on the way, all or nothing. The numbers must be distinct and
// name pages of the document; pages not named keep theirs (and must not meet a number given).
common::Status set_page_numbers(common::sql::Connection& conn, const std::string& document_id,
                                const std::vector<PageNumber>& numbers);

// Puts the page into the document under the number; the stored path changes only when given.
common::Status update_page_placement(common::sql::Connection& conn, const std::string& page_id,
                                     const std::string& document_id, int32_t page_num,
                                     const std::optional<std::string>& stored_path);

// The page's rotation in degrees; none clears it. An id without a row changes nothing.
common::Status set_page_rotation(common::sql::Connection& conn, const std::string& page_id,
                                 std::optional<int32_t> rotation);

// Records that the page's file now lies at `stored_path`.
common::Status update_page_stored_path(common::sql::Connection& conn, const std::string& page_id,
                                       const std::string& stored_path);

// The pages of each document, by page_num, in the order of `document_ids`: one statement for
// them all, so thousands of documents cost no more than their rows. As list_document_pages for
// each one.
common::Result<std::vector<std::vector<records::DocumentPage>>> list_pages_of_documents(
    common::sql::Connection& conn, const std::vector<std::string>& document_ids);

// The pages of the group's documents, documents in their order in the group (sort_order, then
// id) and each one's pages by page_num, through one statement: what list_pages_of_documents gives
// for the group's document ids, without a statement run per document.
common::Result<std::vector<records::DocumentPage>> list_pages_of_group(common::sql::Connection& conn,
                                                                       const std::string& group_id);

// A page's file now lying at `stored_path`.
struct PageStoredPath {
  std::string_view page_id;
  std::string_view stored_path;
};

// Records each page's new stored path, in order, through one statement.
common::Status update_page_stored_paths(common::sql::Connection& conn, const std::vector<PageStoredPath>& pages);

}  // namespace catalogue
