#pragma once
// The listing of a group's documents as the answer's JSON text, written straight from the rows:
// a group of thousands of documents is read and answered without a record per row.
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"

namespace db {

// Byte for byte what documents_to_json writes of list_group_documents: the same order, the same
// rows left out (a row whose columns do not read as a document's), a failing step an error.
common::Result<std::string> group_documents_json(common::sql::Connection& conn, const std::string& group_id);

// The ids of the documents list_group_documents answers, in its order, without a record per row.
common::Result<std::vector<std::string>> readable_group_document_ids(common::sql::Connection& conn,
                                                                     const std::string& group_id);

}  // namespace db
