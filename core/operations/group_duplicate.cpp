#include "core/operations/group_duplicate.hpp"

#include <fmt/format.h>

#include <optional>
#include <system_error>

#include "common/fs.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"
#include "core/catalogue/holding_groups.hpp"
#include "core/operations/document_copy.hpp"
#include "core/operations/group_folders.hpp"
#include "core/operations/supply_folders.hpp"
#include "core/project/project_paths.hpp"

namespace operations {

using common::fail;
using common::Result;
using std::filesystem::path;

namespace {

// Removes the folder and everything in it through the file-system seam; failures are passed over.
void remove_tree(const path& folder) {
  std::error_code ec;
  std::vector<path> entries;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  for (const auto& entry : entries) {
    std::error_code kind;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(entry, kind))) remove_tree(entry);
    else (void)common::fs::current().remove_file(entry);
  }
  (void)common::fs::current().remove_dir(folder);
}

// Gives the inserted group the source's fields and folder, and reads it back. `made_folder` names
// the supply folder made here, for the caller to take away on failure.
Result<records::Group> fill_duplicate(common::sql::Connection& conn, const path& root, const records::Group& source,
                                      records::Group& copy, std::optional<path>& made_folder) {
  copy.is_incoming = source.is_incoming;
  copy.supplier = source.supplier;
  copy.note = source.note;
  copy.material_category = source.material_category;
  copy.material_subtype = source.material_subtype;
  copy.organization = source.organization;
  copy.received_date = source.received_date;
  copy.volume = source.volume;
  copy.unit = source.unit;

  if (copy.is_incoming) {
    // The section's incoming folder is shared by every incoming group: it is neither made nor removed here.
    copy.folder_path = catalogue::incoming_group_folder_path(copy.section_id);
  } else {
    auto name = next_supply_folder_name(conn, root, copy.section_id);
    if (!name) return fail(name.error());
    copy.folder_path = fmt::format("{}/{}", project::section_folder_name(copy.section_id), *name);
    const path folder = project::resolve_stored_path(root, *copy.folder_path);
    if (auto made = common::fs::current().create_dirs(folder); !made) return fail(made.error());
    made_folder = folder;
  }
  if (auto stored = catalogue::update_group_record(conn, copy); !stored) return fail(stored.error());

  auto read_back = catalogue::get_group(conn, copy.id);
  if (!read_back) return fail(read_back.error());
  if (!*read_back) return fail("Duplicate group not found");
  return std::move(**read_back);
}

}  // namespace

std::string duplicate_group_name(std::string_view source_name) { return fmt::format("Копия — {}", source_name); }

Result<records::Group> duplicate_group_with_documents(common::sql::Connection& conn, const path& root,
                                                      const std::string& source_group_id) {
  std::optional<path> made_folder;
  std::optional<records::Group> result;
  // The new group, its fields and the copies of the documents the source holds at that moment
  // are written under one write lock: another program deleting or moving one of them meanwhile
  // can neither fail the copy nor leave a half-made duplicate, whose rows go with the rollback.
  auto copied = copy_documents_into_group(conn, root, [&]() -> Result<CopyChoice> {
    auto found = catalogue::get_group(conn, source_group_id);
    if (!found) return fail(found.error());
    if (!*found) return fail(fmt::format("Group not found: {}", source_group_id));
    const records::Group source = std::move(**found);

    auto inserted = catalogue::insert_group(conn, source.section_id, duplicate_group_name(source.name));
    if (!inserted) return fail(inserted.error());
    records::Group copy = std::move(*inserted);
    auto filled = fill_duplicate(conn, root, source, copy, made_folder);
    if (!filled) return fail(filled.error());
    result = std::move(*filled);

    auto docs = catalogue::list_group_documents(conn, source.id);
    if (!docs) return fail(docs.error());
    CopyChoice choice{{}, result->id};
    choice.ids.reserve(docs->size());
    for (const auto& doc : *docs) choice.ids.push_back(doc.id);
    return choice;
  });
  if (!copied) {
    // A failed duplicate leaves nothing behind: the rollback took its rows, the folder goes here.
    if (made_folder) remove_tree(*made_folder);
    return fail(copied.error());
  }
  return std::move(*result);
}

}  // namespace operations
