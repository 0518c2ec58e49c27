#pragma once
// Duplicating a group: a new group of the same section with the same descriptive fields, a folder
// of its own, and a copy of every document with its page files.
#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"

namespace operations {

// "Копия — {}" with the source's name unchanged.
std::string duplicate_group_name(std::string_view source_name);

// The new group as read back (doc_count 0). When any step after the insert fails (the folder,
// the fields, copying the documents), the new group and its new supply folder are taken away
// again and that step's text is the result.
common::Result<records::Group> duplicate_group_with_documents(common::sql::Connection& conn,
                                                              const std::filesystem::path& root,
                                                              const std::string& source_group_id);

}  // namespace operations
