#pragma once
// A new confirmed group (a supply in the materials section) filled with chosen documents.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"

namespace operations {

inline constexpr std::string_view kDefaultSupplyName = "Новая поставка";

// Creates the group under the trimmed name (blank: "Новая поставка") and copies ("copy") or
// moves ("move") the documents into it. When filling fails, the group is taken away again with
// its supply folder when that is empty. Returns the group as read back.
common::Result<records::Group> create_supply_with_documents(common::sql::Connection& conn,
                                                            const std::filesystem::path& root,
                                                            const std::vector<std::string>& ids,
                                                            const std::string& section_id, const std::string& name,
                                                            const std::string& mode);

}  // namespace operations
