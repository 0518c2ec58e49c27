#pragma once
// Confirming incoming supplies: the group gets a supply folder of its own, its page files move
// there, the pages' stored paths follow and the row is marked confirmed, all or nothing.
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/project/file_moves.hpp"
#include "core/records/catalogue.hpp"

namespace operations {

inline constexpr std::string_view kSupplyAlreadyConfirmed = "Поставка уже подтверждена";

// Confirms one incoming group. Files moved by the call are moved back when a later step fails; the
// new (empty) supply folder may stay and then counts as in use.
common::Result<records::Group> confirm_supply(common::sql::Connection& conn, const std::filesystem::path& root,
                                              const std::string& group_id);

// Writes the pages' new stored paths and the confirmed group row, inside the caller's write
// transaction; sets the record's updated_at.
common::Status commit_supply_confirmation(common::sql::Connection& conn, const std::vector<project::PageMove>& plan,
                                          records::Group& group);

// At project open: confirms every incoming group that holds documents, holding groups excepted.
// Never fails; each failure is one line on `diagnostics` (standard error in the program).
int64_t confirm_all_incoming_supplies(common::sql::Connection& conn, const std::filesystem::path& root,
                                      std::ostream& diagnostics);
int64_t confirm_all_incoming_supplies(common::sql::Connection& conn, const std::filesystem::path& root);

}  // namespace operations
