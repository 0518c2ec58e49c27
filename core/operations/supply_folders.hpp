#pragma once
// Supply folder names: the section letter and a number of at least three digits (M001, M042,
// M1000), directly under the section folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/sqlite.hpp"

namespace operations {

std::string format_supply_folder_name(char letter, int64_t number);

// The number of a supply folder name of this section, read from the last "/"-separated part of
// the text, trimmed: the section's letter and three digits, or more digits without a leading zero
// (exactly the names format_supply_folder_name makes). None for anything else.
std::optional<int64_t> parse_supply_folder_number(std::string_view section_id, std::string_view text);

// The name after the highest number in use, counting the section's folder_path values and the
// sub-folders of its section folder on disk, skipping any name that exists on disk. Reserves
// nothing: the caller makes the folder or stores the path right after.
common::Result<std::string> next_supply_folder_name(common::sql::Connection& conn, const std::filesystem::path& root,
                                                    std::string_view section_id);

}  // namespace operations
