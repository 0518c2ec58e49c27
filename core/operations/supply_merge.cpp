#include "core/operations/supply_merge.hpp"

#include <fmt/format.h>

#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"
#include "core/operations/document_move.hpp"

namespace db {

using common::fail;
using common::Result;

namespace {

Result<records::Group> read_group(common::sql::Connection& conn, const std::string& id) {
  auto found = get_group(conn, id);
  if (!found) return fail(found.error());
  if (!*found) return fail(fmt::format("Group not found: {}", id));
  return std::move(**found);
}

}  // namespace

Result<records::Group> merge_supplies(common::sql::Connection& conn, const std::filesystem::path& root,
                                      const std::string& source_group_id, const std::string& target_group_id) {
  if (source_group_id == target_group_id) return fail("Choose a different target supply");
  auto source = read_group(conn, source_group_id);
  if (!source) return fail(source.error());
  auto target = read_group(conn, target_group_id);
  if (!target) return fail(target.error());
  if (source->section_id != target->section_id) return fail("Supplies must belong to the same section");

  auto docs = list_group_documents(conn, source->id);
  if (!docs) return fail(docs.error());
  if (docs->empty()) return fail("Source supply has no documents");
  std::vector<std::string> ids;
  ids.reserve(docs->size());
  for (const auto& doc : *docs) ids.push_back(doc.id);

  if (auto moved = move_documents_into_group(conn, root, ids, target->id); !moved) return fail(moved.error());
  if (auto deleted = delete_group_record(conn, source->id); !deleted) return fail(deleted.error());
  return target;
}

}  // namespace db
