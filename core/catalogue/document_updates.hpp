#pragma once
// Changes to stored document rows. No transaction of their own: a caller that needs several
// statements to hold together opens one around them. Each sets updated_at to now.
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"

namespace catalogue {

// Saves the editable fields (absent ones become NULL) and the status. page_count, sort_order,
// original_name and created_at are never changed here.
common::Status update_document_record(common::sql::Connection& conn, const records::Document& doc);

common::Status set_document_status(common::sql::Connection& conn, const std::string& id, const std::string& status);

// Puts the documents, in list order, at the end of the group. "No documents selected" for an empty list.
common::Status assign_documents_to_group(common::sql::Connection& conn, const std::vector<std::string>& ids,
                                         const std::string& group_id);

// Raises the stored page_count to `count`; a larger stored count stays. updated_at is left alone.
common::Status raise_page_count(common::sql::Connection& conn, const std::string& id, int32_t count);

// Stores and returns the number of page rows the document has.
common::Result<int64_t> refresh_page_count(common::sql::Connection& conn, const std::string& id);

}  // namespace catalogue
