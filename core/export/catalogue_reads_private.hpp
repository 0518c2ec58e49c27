#pragma once
// The export reads the catalogue through the store's own list reads, on the connection it is given.
#include "common/sqlite.hpp"
#include "core/export/export_content.hpp"

namespace project_export {

// The store's reads on `conn`.
CatalogueReads store_reads(common::sql::Connection& conn);

}  // namespace project_export
