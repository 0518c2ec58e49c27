/*
 * Duplicates a group. A new row named after the source takes the source's fields and gets a
 * folder, is stored and read back, and then receives copies of the source's documents. The folder
 * is chosen after is_incoming is copied, because that flag decides between the section's shared
 * incoming folder and a newly made supply folder. When copying the documents fails, the new group
 * row is deleted and its own supply folder is removed before the error is returned.
 */
#include "core/db/group_duplicate.hpp"

#include <fmt/format.h>

#include <system_error>

#include "common/fs.hpp"
#include "core/db/document_copy.hpp"
#include "core/db/documents.hpp"
#include "core/db/group_folders.hpp"
#include "core/db/groups.hpp"
#include "core/db/holding_groups.hpp"
#include "core/db/project_paths.hpp"
#include "core/db/supply_folders.hpp"

namespace db {

using common::fail;
using common::Result;
using std::filesystem::path;

namespace {

// Removes the folder and everything in it through the file-system seam; failures are passed over.
void remove_tree(const path& folder) {
  std::error_code ec;
  // Entries are gathered before anything is removed, so deleting never disturbs the directory
  // iteration; an iteration error just ends the list early.
  std::vector<path> entries;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  for (const auto& entry : entries) {
    std::error_code kind;
    // symlink_status does not follow links, so a link to a directory is removed as a file and its
    // target is left alone.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(entry, kind)))
      remove_tree(entry);
    else
      (void)common::fs::current().remove_file(entry);
  }
  (void)common::fs::current().remove_dir(folder);
}

// The new group's folder path; a confirmed copy gets a new supply folder, made here.
Result<std::string> choose_folder(common::sql::Connection& conn, const path& root, const records::Group& copy) {
  // The incoming folder is only named here, not created.
  if (copy.is_incoming) return incoming_group_folder_path(copy.section_id);
  auto name = next_supply_folder_name(conn, root, copy.section_id);
  if (!name) return fail(name.error());
  std::string folder_path = fmt::format("{}/{}", section_folder_name(copy.section_id), *name);
  if (auto made = common::fs::current().create_dirs(resolve_stored_path(root, folder_path)); !made)
    return fail(made.error());
  return folder_path;
}

}  // namespace

std::string duplicate_group_name(std::string_view source_name) { return fmt::format("Копия — {}", source_name); }

Result<records::Group> duplicate_group_with_documents(common::sql::Connection& conn, const path& root,
                                                      const std::string& source_group_id) {
  auto found = get_group(conn, source_group_id);
  if (!found) return fail(found.error());
  if (!*found) return fail(fmt::format("Group not found: {}", source_group_id));
  const records::Group source = std::move(**found);

  auto inserted = insert_group(conn, source.section_id, duplicate_group_name(source.name));
  if (!inserted) return fail(inserted.error());
  records::Group copy = std::move(*inserted);
  // These fields must be set before choose_folder, which reads is_incoming, and they reach the row
  // only through update_group_record below.
  copy.is_incoming = source.is_incoming;
  copy.supplier = source.supplier;
  copy.note = source.note;
  copy.material_category = source.material_category;
  copy.material_subtype = source.material_subtype;
  copy.organization = source.organization;
  copy.received_date = source.received_date;
  copy.volume = source.volume;
  copy.unit = source.unit;

  auto folder_path = choose_folder(conn, root, copy);
  if (!folder_path) return fail(folder_path.error());
  copy.folder_path = std::move(*folder_path);
  if (auto stored = update_group_record(conn, copy); !stored) return fail(stored.error());

  // Read back so the returned group holds exactly what the row stores.
  auto read_back = get_group(conn, copy.id);
  if (!read_back) return fail(read_back.error());
  if (!*read_back) return fail("Duplicate group not found");
  records::Group result = std::move(**read_back);

  auto docs = list_group_documents(conn, source.id);
  if (!docs) return fail(docs.error());
  // A source with no documents ends here, keeping the new group and its folder.
  if (docs->empty()) return result;

  std::vector<std::string> ids;
  ids.reserve(docs->size());
  for (const auto& doc : *docs) ids.push_back(doc.id);
  if (auto copied = copy_documents_into_group(conn, root, ids, result.id); !copied) {
    (void)delete_group_record(conn, result.id);
    // Only the supply folder made above goes; the section's incoming folder is shared.
    if (!result.is_incoming && result.folder_path) {
      const path folder = resolve_stored_path(root, *result.folder_path);
      auto inside = to_project_relative_path(root, folder);
      // An empty relative path means the folder is the project root itself, and a failed
      // conversion means it lies outside the project; neither is removed.
      if (inside && !inside->empty()) remove_tree(folder);
    }
    return fail(copied.error());
  }
  return result;
}

}  // namespace db
