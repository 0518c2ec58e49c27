#pragma once
// Storing a new document together with its page rows, all or nothing.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"

namespace catalogue {

// Position after the group's last document: MAX(sort_order) + 1, or 0 for an empty group.
common::Result<int32_t> next_document_sort_order(common::sql::Connection& conn, const std::string& group_id);

// The statements that write one whole document row and one new page row; bind them with
// bind_document_row and bind_new_page_row.
const std::string& insert_document_sql();
const std::string& insert_page_sql();
common::Status bind_document_row(common::sql::Statement& st, const records::Document& doc);
// The page under `document_id`, written at `created_at`.
common::Status bind_new_page_row(common::sql::Statement& st, const records::DocumentPage& page,
                                 const std::string& document_id, const std::string& created_at);

// Writes one document row as it is (its id, group, position and times included), or one whole
// page row (its rotation included), inside the caller's transaction: for a caller that files
// documents whose rows it has composed itself.
common::Status insert_document_row(common::sql::Connection& conn, const records::Document& doc);
common::Status insert_whole_page_row(common::sql::Connection& conn, const records::DocumentPage& page);

// Writes the document and its pages in one transaction. An empty id takes next_document_id; the
// document goes to the end of its group (0 without group); created_at/updated_at are now. Each
// page is written under the chosen document id with its own id, number, name, path, is_pdf and size.
// Returns the record as handed in with id, times and sort_order set to what was written.
common::Result<records::Document> insert_document_with_pages(common::sql::Connection& conn, records::Document doc,
                                                             const std::vector<records::DocumentPage>& pages);

// Saves documents one after another, each with its pages in its own transaction exactly as
// insert_document_with_pages does, for a caller that saves many: the statements are prepared
// once, and each group's next position is looked up on its first document and then counted on.
// The counting holds only while nothing else adds documents to those groups or moves them: keep
// the connection to yourself for the inserter's whole life.
class DocumentInserter {
 public:
  explicit DocumentInserter(common::sql::Connection& conn);
  ~DocumentInserter();
  DocumentInserter(const DocumentInserter&) = delete;
  DocumentInserter& operator=(const DocumentInserter&) = delete;

  // In a write transaction of its own; fails inside a transaction the caller opened.
  common::Result<records::Document> insert(records::Document doc, const std::vector<records::DocumentPage>& pages);
  // Inside the write transaction the caller holds (a copy made under the same lock as the insert).
  common::Result<records::Document> insert_within(records::Document doc,
                                                  const std::vector<records::DocumentPage>& pages);

 private:
  common::Result<records::Document> write(records::Document doc, const std::vector<records::DocumentPage>& pages,
                                          bool own_transaction);
  struct Statements;
  common::sql::Connection& conn_;
  std::unique_ptr<Statements> statements_;
  std::map<std::string, int64_t> next_sort_order_;  // by group id
};

}  // namespace catalogue
