#pragma once
// The order of a group's documents as the user arranged it.
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"

namespace catalogue {

// Gives the document at position i of the list sort_order i, in one store transaction. Ids that
// are not documents of the group change nothing but keep their position; documents left out of
// the list keep their order. Returns the group's documents in the stored order.
common::Result<std::vector<records::Document>> reorder_group_documents(common::sql::Connection& conn,
                                                                       const std::string& group_id,
                                                                       const std::vector<std::string>& ordered_ids);

}  // namespace catalogue
