/*
 * Writes each listed id's list position as its sort_order inside one write transaction, then reads
 * the group's documents back in the stored order.
 */
#include "core/catalogue/document_reorder.hpp"

#include <limits>

#include "common/clock.hpp"
#include "core/catalogue/documents.hpp"

namespace catalogue {

using common::fail;
using common::Result;
using common::Status;

Result<std::vector<records::Document>> reorder_group_documents(common::sql::Connection& conn,
                                                               const std::string& group_id,
                                                               const std::vector<std::string>& ordered_ids) {
  // Positions are int32_t, so a longer list would overflow position.
  if (ordered_ids.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    return fail("Too many documents to reorder");
  auto stored = common::sql::with_write_transaction(conn, [&]() -> Status {
    auto update = common::sql::Statement::prepare(
        conn, "UPDATE documents SET sort_order = ?1, updated_at = ?2 WHERE id = ?3 AND group_id = ?4");
    if (!update) return fail(update.error());
    int32_t position = 0;
    for (const auto& id : ordered_ids) {
      update->reset();
      // The group_id condition makes an id of another group match no row while still using up a
      // position: [A, X, B] gives B sort_order 2.
      if (auto b = update->bind_all(position++, common::utc_now_text(), id, group_id); !b) return b;
      if (auto r = update->run(); !r) return r;
    }
    return {};
  });
  // A failed bind or run ends the whole transaction, so no partial order is stored.
  if (!stored) return fail(stored.error());
  return list_group_documents(conn, group_id);
}

}  // namespace catalogue
