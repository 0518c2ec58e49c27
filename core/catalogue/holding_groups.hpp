#pragma once
// Incoming groups (not yet confirmed; their files lie in the section's "_Входящие" folder) and the
// holding group of a section, where imports put the documents the user left unsorted.
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"

namespace catalogue {

inline constexpr std::string_view kHoldingGroupName = "Неразобранные";
inline constexpr std::string_view kHoldingGroupLongName = "Неразобранные входящие";

// Section folder + "/_Входящие", always with "/" (1_Схемы/_Входящие).
std::string incoming_group_folder_path(std::string_view section_id);

// The n-th name of the holding-group sequence, from 0: "Неразобранные", "Неразобранные входящие",
// then "Неразобранные входящие 2", "… 3" and so on.
std::string holding_group_name(int64_t index);

// A name the confirmation at project open leaves incoming: trimmed, it is "Неразобранные" or
// begins with "Неразобранные входящие" (exact, case-sensitive).
bool is_holding_group_name(std::string_view name);

// A new incoming group under a fresh key; the name is stored as given. No folder is made.
common::Result<records::Group> create_incoming_group(common::sql::Connection& conn, const std::string& section_id,
                                                     const std::string& name);

// The first name of the sequence held by an incoming group of the section, or by no group at all
// (then created as an incoming group). Names held by confirmed groups are passed over.
common::Result<records::Group> get_or_create_holding_group(common::sql::Connection& conn,
                                                           const std::string& section_id);

}  // namespace catalogue
