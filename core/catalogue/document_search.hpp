#pragma once
// The search box: documents whose group name, id or descriptive fields contain the text.
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"

namespace db {

inline constexpr size_t kSearchLimit = 50;

// The newest (by created_at) documents, at most 50, in which the trimmed search text occurs
// ignoring letter case (full Unicode lower-casing) in the group's name, id, doc_number, doc_type,
// manufacturer, original_name, material_name, organization, batch_number, gost_tu, sheet_number
// or revision_number. A blank text gives an empty list without reading. A row that cannot be
// read ends the search with its error.
common::Result<std::vector<records::Document>> list_all_documents_with_group(common::sql::Connection& conn,
                                                                             std::string_view search);

}  // namespace db
