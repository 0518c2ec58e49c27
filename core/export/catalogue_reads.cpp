/*
 * Binds the export's three catalogue reads to one connection, so every read of a snapshot runs on
 * that connection and its transaction.
 */
#include "core/export/catalogue_reads_private.hpp"

#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"

namespace project_export {

CatalogueReads store_reads(common::sql::Connection& conn) {
  // Each lambda captures `conn` by reference, so the reads stay usable only while that connection
  // lives.
  return CatalogueReads{
      .groups = [&conn](const std::string& section_id) { return catalogue::list_groups_with_counts(conn, section_id); },
      .documents = [&conn](const std::string& group_id) { return catalogue::list_group_documents(conn, group_id); },
      .pages = [&conn](const std::string& document_id) { return catalogue::list_document_pages(conn, document_id); },
  };
}

}  // namespace project_export
