#pragma once
// The field tables of the recognition records, shared by the value readers and the strict reader
// of stored page recognitions. Internal to this module.
#include "core/records/recognition.hpp"
#include "core/records/record_table.hpp"

namespace records::table {

extern const table::Record<PageRecognition> kPageRecognition;
extern const table::Record<PageMetadata> kPageMetadata;
extern const table::Record<DocumentMetadata> kDocumentMetadata;
extern const table::Record<DocumentPreflightMetadata> kDocumentPreflightMetadata;
extern const table::Record<DocumentPreflightResponse> kDocumentPreflightResponse;

}  // namespace records::table
