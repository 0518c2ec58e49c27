#include "core/catalogue/document_delete.hpp"

namespace db {

common::Status delete_document_record(common::sql::Connection& conn, const std::string& id) {
  return common::sql::execute(conn, "DELETE FROM documents WHERE id = ?1", id);
}

common::Status delete_document_records(common::sql::Connection& conn, const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  auto st = common::sql::Statement::prepare(conn, "DELETE FROM documents WHERE id = ?1");
  if (!st) return common::fail(st.error());
  for (const auto& id : ids) {
    st->reset();
    if (auto b = st->bind(1, id); !b) return b;
    if (auto r = st->run(); !r) return r;
  }
  return {};
}

}  // namespace db
