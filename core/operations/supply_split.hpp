#pragma once
// Splitting documents of incoming material supplies into incoming supplies of one document each,
// named after the file each document was imported from. No file is touched.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"

namespace operations {

using IncomingDocument = std::pair<std::string, std::optional<std::string>>;  // (id, original_name)

// The documents in the order of the ids, each checked to lie in an incoming group of the
// materials section. Writes nothing.
common::Result<std::vector<IncomingDocument>> load_incoming_material_documents(common::sql::Connection& conn,
                                                                               const std::vector<std::string>& ids);

// The name of a document's own supply: the trimmed stem of the file name it was imported under,
// or the document id when that is missing or blank.
std::string single_document_supply_name(const std::string& document_id,
                                        const std::optional<std::string>& original_name);

// One new incoming supply per document, in the order of the ids, all in one store transaction.
common::Result<std::vector<records::Group>> split_into_single_document_supplies(common::sql::Connection& conn,
                                                                                const std::vector<std::string>& ids);

}  // namespace operations
