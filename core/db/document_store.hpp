#pragma once
// Storing a new document together with its page rows, all or nothing.
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"

namespace db {

// Position after the group's last document: MAX(sort_order) + 1, or 0 for an empty group.
common::Result<int32_t> next_document_sort_order(common::sql::Connection& conn, const std::string& group_id);

// Writes the document and its pages in one transaction. An empty id takes next_document_id; the
// document goes to the end of its group (0 without group); created_at/updated_at are now. Each
// page is written under the chosen document id with its own id, number, name, path, is_pdf and size.
// Returns the record as handed in with id, times and sort_order set to what was written.
common::Result<records::Document> insert_document_with_pages(common::sql::Connection& conn, records::Document doc,
                                                             const std::vector<records::DocumentPage>& pages);

}  // namespace db
