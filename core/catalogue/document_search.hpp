#pragma once
// The search box: documents whose group name, id or descriptive fields contain the text.
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"

namespace catalogue {

inline constexpr size_t kSearchLimit = 50;

// The newest (by created_at) documents, at most 50, in which the trimmed search text occurs
// ignoring letter case (full Unicode lower-casing) in the group's name, id, doc_number, doc_type,
// manufacturer, original_name, material_name, organization, batch_number, gost_tu, sheet_number
// or revision_number. A blank text gives an empty list without reading. A row that cannot be
// read ends the search with its error.
//
// The documents' searched texts are read, already folded, from the compact `document_search`
// table (128 rows to a row) instead of the wide documents rows. The table is kept in step by the
// transactions that change documents: triggers list each changed row in document_search_stale
// within the changing statement, and the search reads a listed row from the documents until the
// background build has folded it again. Rows not covered yet (an existing catalogue still being
// indexed) are read from the documents too, as by scan_all_documents_with_group, which also
// answers whenever a row is damaged.
common::Result<std::vector<records::Document>> list_all_documents_with_group(common::sql::Connection& conn,
                                                                             std::string_view search);

// The same answer from every documents row itself, without the index.
common::Result<std::vector<records::Document>> scan_all_documents_with_group(common::sql::Connection& conn,
                                                                             std::string_view search);

// Indexes up to `batch` more rows of a catalogue that existed before the index, newest first, in
// a write transaction of its own; true once every row is covered. Run in the background: the
// search stays correct at every step.
common::Result<bool> build_document_search_step(common::sql::Connection& conn, int batch);

// Steps until the index covers every row, then folds again the rows listed as changed, each step a
// short write transaction of its own. Run in the background after each export (a change's few
// rows, or a catalogue that predates the index once).
common::Status build_document_search(common::sql::Connection& conn);

}  // namespace catalogue
