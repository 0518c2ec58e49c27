/*
 * Creates incoming groups and finds or creates a section's holding group.
 * get_or_create_holding_group walks the names from holding_group_name inside one write
 * transaction. It returns the first name held by an incoming group of the section and passes over
 * a name held only by a confirmed group. The first name that no group holds is created through
 * create_incoming_group, which stores the path from incoming_group_folder_path.
 */
#include "core/catalogue/holding_groups.hpp"

#include <fmt/format.h>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "core/catalogue/group_ids.hpp"
#include "core/catalogue/groups.hpp"
#include "core/project/project_paths.hpp"

namespace catalogue {

using common::fail;
using common::Result;
using records::Group;

std::string incoming_group_folder_path(std::string_view section_id) {
  return fmt::format("{}/{}", project::section_folder_name(section_id), project::kIncomingFolder);
}

std::string holding_group_name(int64_t index) {
  // Negative indices also give the short name. Index 1 gives the long name alone, and index 3
  // gives the long name, a space and 3.
  if (index <= 0) return std::string(kHoldingGroupName);
  if (index == 1) return std::string(kHoldingGroupLongName);
  return fmt::format("{} {}", kHoldingGroupLongName, index);
}

bool is_holding_group_name(std::string_view name) {
  const std::string trimmed = common::trim_unicode(name);
  // This is a prefix test: the long name, its numbered forms and any longer name that starts with
  // it all match. The short name must match whole.
  return trimmed == kHoldingGroupName || std::string_view(trimmed).starts_with(kHoldingGroupLongName);
}

Result<Group> create_incoming_group(common::sql::Connection& conn, const std::string& section_id,
                                    const std::string& name) {
  const std::string now = common::utc_now_text();
  // Only the path text is stored; no folder is created here.
  const std::string folder = incoming_group_folder_path(section_id);
  // The key is read under the write lock of the insert, so no other program can take it between.
  auto id = common::sql::in_write_transaction(conn, [&]() -> Result<std::string> {
    auto key = next_group_id(conn, section_id);
    if (!key) return key;
    auto done = common::sql::execute(conn,
                                     "INSERT INTO groups (id, section_id, name, is_incoming, folder_path, created_at, "
                                     "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                     *key, section_id, name, true, folder, now, now);
    if (!done) return fail(done.error());
    return key;
  });
  if (!id) return fail(id.error());
  Group g;
  g.id = std::move(*id);
  g.section_id = section_id;
  g.name = name;
  g.is_incoming = true;
  g.folder_path = folder;
  g.created_at = now;
  g.updated_at = now;
  return g;
}

Result<Group> get_or_create_holding_group(common::sql::Connection& conn, const std::string& section_id) {
  // Looked up and made under one write lock: two programs importing at once find the same group.
  return common::sql::in_write_transaction(conn, [&]() -> Result<Group> {
    // The loop ends only at a name held by an incoming group or by no group of the section.
    // Example: with a confirmed "Неразобранные" and nothing else, i=0 passes over it, and at i=1
    // the long name is free, so an incoming group of that name is created.
    for (int64_t i = 0;; ++i) {
      const std::string name = holding_group_name(i);
      auto incoming = find_incoming_group_by_name(conn, section_id, name);
      if (!incoming) return fail(incoming.error());
      if (*incoming) return std::move(**incoming);
      auto any = find_group_by_name(conn, section_id, name);
      if (!any) return fail(any.error());
      if (!*any) return create_incoming_group(conn, section_id, name);
    }
  });
}

}  // namespace catalogue
