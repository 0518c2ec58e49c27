#pragma once
// Removing a document row; its page rows go with it (ON DELETE CASCADE). Page files on disk are
// the caller's business, and the group's other documents keep their positions.
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"

namespace catalogue {

// An id that matches no row is no failure.
common::Status delete_document_record(common::sql::Connection& conn, const std::string& id);

// Each document's row, through one statement, all or none.
common::Status delete_document_records(common::sql::Connection& conn, const std::vector<std::string>& ids);

}  // namespace catalogue
