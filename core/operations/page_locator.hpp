#pragma once
// Finding a page file that is no longer where its stored path says, somewhere in the project.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"

namespace operations {

// Looks for the file of a lost stored path by its name (and the file names of the page rows that
// store that path). Every such page row is re-pointed to the first suitable hit and the new
// root-relative stored path ("/" separators) is returned; absent when nothing is found. A hit that
// is already the stored path of some other page row is another document's file and is passed over.
common::Result<std::optional<std::string>> locate_page_file(common::sql::Connection& conn,
                                                            const std::filesystem::path& root,
                                                            const std::string& stored_path);

}  // namespace operations
