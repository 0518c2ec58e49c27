#pragma once
// Document identifiers and the plain reads of document rows.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"
#include "core/records/catalogue_columns.hpp"

namespace catalogue {

// Every read of whole document rows selects these 21 columns in this order (read_document_row).
inline constexpr std::string_view kDocumentColumns = common::sql::column_names<records::columns::kDocument>;

// "DOC-" and the number zero-padded to six digits ("DOC-1000000" past six digits).
std::string format_document_id(int64_t number);

// The number after the highest document id, also past ids still carried as page-id prefixes by
// pages moved out of deleted documents. Reserves nothing: the id is taken once a row carries it,
// so read it and insert in one write transaction.
common::Result<std::string> next_document_id(common::sql::Connection& conn);

// New document ids for a caller that saves one document after another, each asked for inside the
// write transaction that saves it: the lookup of the highest id reads every document and page id,
// so after the first lookup the next id is one more, checked by key to be still free (another
// program on the project may have saved documents meanwhile) and looked up in full again if not.
class DocumentIdSequence {
 public:
  common::Result<std::string> next(common::sql::Connection& conn);

 private:
  std::optional<int64_t> number_;
};

// Reads the 21 document columns starting at `first` (in kDocumentColumns order); the error is the
// read error of the first column that fails.
common::Result<records::Document> read_document_row(const common::sql::Statement& row, int first = 0);

// Absent when no row has the id; a row that cannot be read is an error.
common::Result<std::optional<records::Document>> get_document(common::sql::Connection& conn, const std::string& id);

// The group's documents by sort_order, then id. Unreadable rows are left out; a failing step is an
// error, never a shorter list.
common::Result<std::vector<records::Document>> list_group_documents(common::sql::Connection& conn,
                                                                    const std::string& group_id);

// How many documents the group holds, read from the group index alone; 0 when it cannot be read.
// Only a hint for the room a listing makes: a row may come or go before the listing reads.
size_t group_size_hint(common::sql::Connection& conn, const std::string& group_id);

// Documents whose status is exactly "pending", oldest first. Unreadable rows are left out; a
// failing step is an error, never a shorter list.
common::Result<std::vector<records::Document>> query_pending_documents(common::sql::Connection& conn);

// The ids of the group's documents, in the order list_group_documents gives them.
common::Result<std::vector<std::string>> list_group_document_ids(common::sql::Connection& conn,
                                                                 const std::string& group_id);

// The documents in the order of the ids (an id given twice gives its document twice).
// "No documents selected" for an empty list, "Document not found: {}" for a missing id.
common::Result<std::vector<records::Document>> load_selected_documents(common::sql::Connection& conn,
                                                                       const std::vector<std::string>& ids);

}  // namespace catalogue
