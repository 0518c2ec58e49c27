/*
 * Changes existing documents rows in place: edited fields, status, group and position, and page
 * count. Each function runs its own UPDATE statements and opens no transaction. All of them except
 * raise_page_count stamp updated_at with the current UTC time.
 */
#include "core/catalogue/document_updates.hpp"

#include "common/clock.hpp"
#include "core/catalogue/document_store.hpp"

namespace catalogue {

using common::fail;
using common::Result;
using common::Status;
using common::sql::Connection;
using common::sql::execute;
using common::sql::Statement;

// Only the listed columns change. Columns such as original_name, page_count, sort_order and
// created_at keep their stored values.
Status update_document_record(Connection& conn, const records::Document& d) {
  return execute(conn,
                 "UPDATE documents SET group_id=?1, doc_type=?2, doc_number=?3, doc_date_from=?4, doc_date_to=?5, "
                 "manufacturer=?6, material_name=?7, organization=?8, batch_number=?9, gost_tu=?10, "
                 "sheet_number=?11, revision_number=?12, ocr_confidence=?13, ocr_raw=?14, status=?15, "
                 "updated_at=?16 WHERE id=?17",
                 d.group_id, d.doc_type, d.doc_number, d.doc_date_from, d.doc_date_to, d.manufacturer, d.material_name,
                 d.organization, d.batch_number, d.gost_tu, d.sheet_number, d.revision_number, d.ocr_confidence,
                 d.ocr_raw, d.status, common::utc_now_text(), d.id);
}

Status set_document_status(Connection& conn, const std::string& id, const std::string& status) {
  return execute(conn, "UPDATE documents SET status=?1, updated_at=?2 WHERE id=?3", status, common::utc_now_text(), id);
}

Status assign_documents_to_group(Connection& conn, const std::vector<std::string>& ids, const std::string& group_id) {
  // An empty selection is reported as an error rather than succeeding with nothing done.
  if (ids.empty()) return fail("No documents selected");
  const std::string now = common::utc_now_text();
  auto base = next_document_sort_order(conn, group_id);
  if (!base) return fail(base.error());
  auto st = Statement::prepare(conn, "UPDATE documents SET group_id=?1, sort_order=?2, updated_at=?3 WHERE id=?4");
  if (!st) return fail(st.error());
  // Documents go after the group's last one, in the order given. With a largest position of 3, ids
  // {a, b} get 4 and 5, all with the same updated_at.
  int64_t position = *base;
  for (const auto& id : ids) {
    st->reset();
    if (auto b = st->bind_all(group_id, position++, now, id); !b) return b;
    if (auto r = st->run(); !r) return r;
  }
  return {};
}

Result<int64_t> refresh_page_count(Connection& conn, const std::string& id) {
  auto st = Statement::prepare(conn, "SELECT COUNT(*) FROM document_pages WHERE document_id = ?1");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, id); !b) return fail(b.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  // COUNT(*) always yields one row, so a missing row is treated as a failure.
  if (!*row) return fail("Query returned no rows");
  auto count = st->i64(0);  // read_page_count_row
  if (!count) return fail(count.error());
  if (auto u = execute(conn, "UPDATE documents SET page_count=?1, updated_at=?2 WHERE id=?3", *count,
                       common::utc_now_text(), id);
      !u)
    return fail(u.error());
  return *count;
}

// Can only raise the count and leaves updated_at alone. A stored 3 with count 5 becomes 5, while
// count 2 leaves 3.
common::Status raise_page_count(common::sql::Connection& conn, const std::string& id, int32_t count) {
  return common::sql::execute(conn, "UPDATE documents SET page_count = ?1 WHERE id = ?2 AND page_count < ?1",
                              static_cast<int64_t>(count), id);
}

}  // namespace catalogue
