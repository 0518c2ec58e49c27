#pragma once
// Taking single pages out of a loaded PDF.
#include "common/result.hpp"
#include "core/pdf/pdf_document.hpp"

namespace pdf {

// Deletes page `page` (1-based) and drops what only that page used, so the written file no longer
// carries its content; the pages after it move up by one. A number outside the document fails
// with "PDF page out of range: {}".
common::Status remove_page(Document& document, int page);

}  // namespace pdf
