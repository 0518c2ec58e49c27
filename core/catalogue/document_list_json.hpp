#pragma once
// The listing of a group's documents as the answer's JSON text, written straight from the rows:
// a group of thousands of documents is read and answered without a record per row.
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"

namespace catalogue {

// Byte for byte what documents_to_json writes of list_group_documents: the same order, the same
// rows left out (a row whose columns do not read as a document's), a failing step an error.
common::Result<std::string> group_documents_json(common::sql::Connection& conn, const std::string& group_id);

// The ids of the documents list_group_documents answers, in its order, without a record per row.
common::Result<std::vector<std::string>> readable_group_document_ids(common::sql::Connection& conn,
                                                                     const std::string& group_id);

// A chosen document's id and group.
struct DocumentGroupOf {
  std::string id;
  std::optional<std::string> group_id;
};

// The id and group of each chosen document, in the order of the ids, failing as
// load_selected_documents fails ("No documents selected", "Document not found: {id}", or the row
// reader's error for a row it cannot read, the first in the order of the ids), without reading the
// rows into records: moving thousands of documents needs no more of them.
common::Result<std::vector<DocumentGroupOf>> selected_document_groups(common::sql::Connection& conn,
                                                                      const std::vector<std::string>& ids);

}  // namespace catalogue
