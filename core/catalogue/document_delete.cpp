#include "core/catalogue/document_delete.hpp"

namespace db {

common::Status delete_document_record(common::sql::Connection& conn, const std::string& id) {
  return common::sql::execute(conn, "DELETE FROM documents WHERE id = ?1", id);
}

}  // namespace db
