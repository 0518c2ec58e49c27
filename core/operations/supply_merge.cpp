#include "core/operations/supply_merge.hpp"

#include <fmt/format.h>

#include <optional>

#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"
#include "core/operations/document_move.hpp"

namespace operations {

using common::fail;
using common::Result;

namespace {

Result<records::Group> read_group(common::sql::Connection& conn, const std::string& id) {
  auto found = catalogue::get_group(conn, id);
  if (!found) return fail(found.error());
  if (!*found) return fail(fmt::format("Group not found: {}", id));
  return std::move(**found);
}

}  // namespace

Result<records::Group> merge_supplies(common::sql::Connection& conn, const std::filesystem::path& root,
                                      const std::string& source_group_id, const std::string& target_group_id) {
  if (source_group_id == target_group_id) return fail("Choose a different target supply");
  std::optional<records::Group> target;
  // The source's documents are read under the move's own write lock, so a document another
  // program deletes or moves just before cannot fail the merge.
  auto moved = move_documents_into_group(
      conn, root,
      [&]() -> Result<std::vector<std::string>> {
        auto source = read_group(conn, source_group_id);
        if (!source) return fail(source.error());
        auto read = read_group(conn, target_group_id);
        if (!read) return fail(read.error());
        if (source->section_id != read->section_id) return fail("Supplies must belong to the same section");
        target = std::move(*read);
        auto docs = catalogue::list_group_documents(conn, source->id);
        if (!docs) return fail(docs.error());
        if (docs->empty()) return fail("Source supply has no documents");
        std::vector<std::string> ids;
        ids.reserve(docs->size());
        for (const auto& doc : *docs) ids.push_back(doc.id);
        return ids;
      },
      target_group_id);
  if (!moved) return fail(moved.error());
  // A document another program put into the source since the move keeps its group: deleting the
  // group would leave it in none.
  auto deleted = common::sql::with_write_transaction(conn, [&]() -> common::Status {
    auto left = catalogue::list_group_documents(conn, source_group_id);
    if (!left) return fail(left.error());
    if (!left->empty()) return {};
    return catalogue::delete_group_record(conn, source_group_id);
  });
  if (!deleted) return fail(deleted.error());
  return std::move(*target);
}

}  // namespace operations
