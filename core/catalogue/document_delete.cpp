#include "core/catalogue/document_delete.hpp"

#include "common/json_writer.hpp"

namespace catalogue {

common::Status delete_document_record(common::sql::Connection& conn, const std::string& id) {
  return common::sql::execute(conn, "DELETE FROM documents WHERE id = ?1", id);
}

common::Status delete_document_records(common::sql::Connection& conn, const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  // One statement for all of them, handed the ids as one JSON array: a statement run once per
  // document pays its start and end again for every row.
  std::string list = "[";
  for (const auto& id : ids) {
    if (list.size() > 1) list += ',';
    common::append_json_string(list, id);
  }
  list += ']';
  return common::sql::execute(conn, "DELETE FROM documents WHERE id IN (SELECT value FROM json_each(?1))", list);
}

}  // namespace catalogue
