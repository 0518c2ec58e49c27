/*
 * Creates a group in the given section under the trimmed name, or the default name when blank,
 * then fills it by copying or moving the chosen documents. The selected documents are loaded
 * first, so a load failure returns before any group is inserted. When filling fails, the new group
 * is removed only if no document ended up in it. Its folder is removed only if it lies inside the
 * project and is empty on disk. On success the group is read again, so the caller gets the row as
 * stored after filling.
 */
#include "core/operations/supply_create.hpp"

#include <fmt/format.h>

#include <system_error>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"
#include "core/operations/document_copy.hpp"
#include "core/operations/document_move.hpp"
#include "core/operations/group_folders.hpp"
#include "core/project/containment.hpp"
#include "core/project/project_paths.hpp"

namespace operations {

using common::fail;
using common::Result;
using common::Status;
using std::filesystem::path;

namespace {

// Matches the mode exactly. "copy" keeps only the success or failure of the copies and drops their
// result. "move" passes its status through. Any other text, including "Copy" or an empty string,
// fails without touching anything.
Status fill_group(common::sql::Connection& conn, const path& root, const std::vector<std::string>& ids,
                  const std::string& group_id, const std::string& mode) {
  if (mode == "copy") {
    auto copies = copy_documents_into_group(conn, root, ids, group_id);
    if (!copies) return fail(copies.error());
    return {};
  }
  if (mode == "move") return move_documents_into_group(conn, root, ids, group_id);
  return fail(fmt::format("Unsupported supply creation mode: {}", mode));
}

// Takes away a new group that filling left empty, with its supply folder when nothing is in it.
void remove_empty_group(common::sql::Connection& conn, const path& root, const std::string& group_id) {
  auto found = catalogue::get_group(conn, group_id);
  // A read error or a missing group leaves everything as it is.
  if (!found || !*found) return;
  const records::Group& group = **found;
  auto docs = catalogue::list_group_documents(conn, group_id);
  // A group holding any document, for example one placed before the failing one, is kept along
  // with its folder.
  if (!docs || !docs->empty()) return;
  (void)catalogue::delete_group_record(conn, group_id);
  // Incoming groups and groups without a stored folder path have no folder to take away.
  if (group.is_incoming || !group.folder_path) return;
  const path folder = project::resolve_stored_path(root, *group.folder_path);
  auto inside = project::to_project_relative_path(root, folder);
  // Only a folder inside the project may be removed. An empty relative path means the project root
  // itself, which is never removed here.
  if (!inside || inside->empty()) return;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // An error opening the folder, or any entry found in it, keeps the folder.
  if (ec || it != std::filesystem::directory_iterator()) return;
  (void)common::fs::current().remove_dir(folder);
}

}  // namespace

Result<records::Group> create_supply_with_documents(common::sql::Connection& conn, const path& root,
                                                    const std::vector<std::string>& ids, const std::string& section_id,
                                                    const std::string& name, const std::string& mode) {
  std::string trimmed = common::trim_unicode(name);
  if (trimmed.empty()) trimmed = std::string(kDefaultSupplyName);
  if (auto docs = catalogue::load_selected_documents(conn, ids); !docs) return fail(docs.error());

  auto inserted = catalogue::insert_group(conn, section_id, trimmed);
  if (!inserted) return fail(inserted.error());
  const std::string group_id = inserted->id;

  if (auto filled = fill_group(conn, root, ids, group_id, mode); !filled) {
    remove_empty_group(conn, root, group_id);
    return fail(filled.error());
  }
  auto found = catalogue::get_group(conn, group_id);
  if (!found) return fail(found.error());
  if (!*found) return fail(fmt::format("Supply not found: {}", group_id));
  return std::move(**found);
}

}  // namespace operations
