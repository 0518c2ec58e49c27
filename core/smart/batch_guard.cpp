/*
 * Refuses work on a smart batch that is already "confirmed" or "discarded". The public overloads
 * take either a loaded batch or an id: a batch id, or the id of a page candidate or document
 * draft, whose owning batch's status is read through a join. All of them end in the same status
 * check, and any other status passes.
 */
#include "core/smart/batch_guard.hpp"

#include "core/smart/smart_store.hpp"

namespace smart {

namespace {

common::Status refuse_status(std::string_view status) {
  if (status == "confirmed") return common::fail(std::string(kBatchAlreadyConfirmed));
  if (status == "discarded") return common::fail(std::string(kBatchAlreadyDiscarded));
  return {};
}

// Only the first row's first column is read, and `sql` must select the status there with `id`
// bound as ?1.
common::Status refuse_owner(common::sql::Connection& conn, std::string_view sql, const std::string& id) {
  auto st = common::sql::Statement::prepare(conn, sql);
  if (!st) return common::fail(st.error());
  if (auto b = st->bind_all(id); !b) return b;
  auto step = st->step();
  if (!step) return common::fail(step.error());
  // An id with no row, such as an unknown batch, candidate or draft, is not refused here.
  if (!*step) return {};
  auto status = st->opt_text(0);
  if (!status) return common::fail(status.error());
  // A NULL status passes, like any status other than the two refused ones.
  return *status ? refuse_status(**status) : common::Status{};
}

}  // namespace

common::Status refuse_finished_batch(const records::SmartBatch& batch) { return refuse_status(batch.status); }

common::Status refuse_finished_batch(common::sql::Connection& conn, const std::string& batch_id) {
  return refuse_owner(conn, "SELECT status FROM smart_batches WHERE id = ?1", batch_id);
}

common::Status refuse_finished_batch_of_candidate(common::sql::Connection& conn, const std::string& candidate_id) {
  return refuse_owner(conn,
                      "SELECT b.status FROM smart_page_candidates c JOIN smart_batches b ON b.id = c.batch_id "
                      "WHERE c.id = ?1",
                      candidate_id);
}

common::Status refuse_finished_batch_of_draft(common::sql::Connection& conn, const std::string& draft_id) {
  return refuse_owner(conn,
                      "SELECT b.status FROM smart_document_drafts d JOIN smart_batches b ON b.id = d.batch_id "
                      "WHERE d.id = ?1",
                      draft_id);
}

}  // namespace smart
