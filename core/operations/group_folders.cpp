#include "core/operations/group_folders.hpp"

#include <fmt/format.h>

#include "common/fs.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"
#include "core/operations/supply_folders.hpp"
#include "core/project/containment.hpp"
#include "core/project/project_paths.hpp"

namespace operations {

using common::fail;
using common::Result;
using std::filesystem::path;

Result<path> resolve_group_folder(common::sql::Connection& conn, const path& root, records::Group& group) {
  if (group.is_incoming) {
    path folder = project::incoming_folder_path(root, group.section_id);
    // Judged before it is made: a linked section folder would have it made in another's folder.
    if (!project::is_inside_project(root, folder))
      return fail(fmt::format("Group folder is outside project root: {}", common::fs::path_text(folder)));
    if (auto made = common::fs::current().create_dirs(folder); !made) return fail(made.error());
    return folder;
  }
  if (!group.folder_path) {
    auto name = next_supply_folder_name(conn, root, group.section_id);
    if (!name) return fail(name.error());
    group.folder_path = fmt::format("{}/{}", project::section_folder_name(group.section_id), *name);
    if (auto stored = catalogue::update_group_record(conn, group); !stored) return fail(stored.error());
  }
  // folder_path comes back from the front end with every group edit: never let it lead file
  // moves out of the project.
  const path candidate = project::resolve_stored_path(root, *group.folder_path);
  if (!project::is_inside_project(root, candidate))
    return fail(fmt::format("Group folder is outside project root: {}", *group.folder_path));

  if (auto existing =
          project::confirmed_group_folder(root, group.id, group.section_id, group.is_incoming, group.folder_path))
    return *existing;
  if (auto made = common::fs::current().create_dirs(candidate); !made) return fail(made.error());
  return candidate;
}

}  // namespace operations
