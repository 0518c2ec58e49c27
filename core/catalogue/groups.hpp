#pragma once
// The store of the `groups` table: rows to Group records and back. Touches no files and opens no
// transaction of its own, so callers can group these calls in one store transaction
// (common::sql::with_transaction).
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"
#include "core/records/catalogue_columns.hpp"

namespace catalogue {

// The 15 columns of a whole group row, in the order every record read selects them.
inline constexpr std::string_view kGroupColumns = common::sql::column_names<records::columns::kGroup>;

// The 15 columns above at positions 0..14; doc_count is 0.
common::Result<records::Group> read_group_record(const common::sql::Statement& row);
// The listing's 16 columns: the 15 above, then the count at 15.
common::Result<records::Group> read_group_row(const common::sql::Statement& row);
// id, section_id, name: an incoming group with nothing else known.
common::Result<records::Group> read_incoming_group_row(const common::sql::Statement& row);

common::Result<std::optional<records::Group>> get_group(common::sql::Connection& conn, const std::string& id);
// Exact byte match on the name; one of several namesakes when there are several.
common::Result<std::optional<records::Group>> find_group_by_name(common::sql::Connection& conn,
                                                                 const std::string& section_id,
                                                                 const std::string& name);
common::Result<std::optional<records::Group>> find_incoming_group_by_name(common::sql::Connection& conn,
                                                                          const std::string& section_id,
                                                                          const std::string& name);

// The section's groups by name (byte order) with the number of documents in each. Unreadable rows
// are left out; a failing step is an error.
common::Result<std::vector<records::Group>> list_groups_with_counts(common::sql::Connection& conn,
                                                                    const std::string& section_id);

// A confirmed group without folder under a fresh key; the name is stored as given.
common::Result<records::Group> insert_group(common::sql::Connection& conn, const std::string& section_id,
                                            const std::string& name);

// Writes the editable fields and stamps updated_at with now; section_id and created_at stay.
common::Status update_group_record(common::sql::Connection& conn, const records::Group& group);

// Trims the name (Unicode white space); a blank name changes nothing.
common::Status rename_group(common::sql::Connection& conn, const std::string& id, const std::string& new_name);

// Gives the group the folder its files are kept in, stamped with the caller's time.
common::Status set_group_folder_path(common::sql::Connection& conn, const std::string& id,
                                     const std::string& folder_path, const std::string& updated_at);

// Documents of the group stay, with group_id NULL.
common::Status delete_group_record(common::sql::Connection& conn, const std::string& id);

}  // namespace catalogue
