/*
 * Gathers what copying or moving documents into a group needs before any file is touched: the
 * target group row, its folder on disk, the chosen documents (whole rows or only their groups, per
 * ChosenRows), and the first free sort position there. Each lookup that fails returns its error
 * text at once. When preparing made the folder, remove_made_folder takes it away after a failed
 * copy or move, but only while it is still empty.
 */
#include "core/operations/documents_into_group.hpp"

#include <fmt/format.h>

#include "common/fs.hpp"
#include "core/catalogue/document_store.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"
#include "core/operations/group_folders.hpp"
#include "core/project/project_paths.hpp"

namespace operations {

using common::fail;

common::Result<DocumentsIntoGroup> prepare_documents_into_group(common::sql::Connection& conn,
                                                                const std::filesystem::path& root,
                                                                const std::vector<std::string>& ids,
                                                                const std::string& target_group_id, ChosenRows rows) {
  if (ids.empty()) return fail("No documents selected");
  auto found = catalogue::get_group(conn, target_group_id);
  if (!found) return fail(found.error());
  // The lookup succeeded but found no row for the id.
  if (!*found) return fail(fmt::format("Group not found: {}", target_group_id));
  DocumentsIntoGroup out;
  out.target = std::move(**found);

  // Judged before resolve_group_folder runs, since afterwards the folder exists; for an incoming
  // group it is always false.
  out.made_folder =
      !out.target.is_incoming &&
      (!out.target.folder_path || !common::fs::is_dir(project::resolve_stored_path(root, *out.target.folder_path)));
  auto folder = resolve_group_folder(conn, root, out.target);
  if (!folder) return fail(folder.error());
  out.folder = std::move(*folder);
  if (rows == ChosenRows::Groups) {
    auto groups = catalogue::selected_document_groups(conn, ids);
    if (!groups) return fail(groups.error());
    out.groups = std::move(*groups);
  } else {
    auto docs = catalogue::load_selected_documents(conn, ids);
    if (!docs) return fail(docs.error());
    out.docs = std::move(*docs);
  }
  auto first_sort_order = catalogue::next_document_sort_order(conn, out.target.id);
  if (!first_sort_order) return fail(first_sort_order.error());
  out.first_sort_order = *first_sort_order;
  return out;
}

void remove_made_folder(const DocumentsIntoGroup& into) {
  if (!into.made_folder) return;
  std::error_code ec;
  // An error from is_empty leaves the folder in place, and the removal's own result is ignored.
  if (std::filesystem::is_empty(into.folder, ec) && !ec) (void)common::fs::current().remove_dir(into.folder);
}

}  // namespace operations
