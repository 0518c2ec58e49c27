#pragma once
// Cutting one page out of a PDF that several page rows share: the page alone into a new file,
// and the shared PDF without it.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/result.hpp"

namespace pdf {

// What became of the PDF a page was cut out of.
enum class PdfRest {
  Written,      // the PDF without the page was written to the rest target
  NotAsked,     // no rest target was given
  PageOutside,  // the page number lies outside the PDF's pages, so no page of it was taken
  OnlyPage,     // the page is the PDF's only page
};

// Writes a PDF holding only page `page_num` of `source` (page 1 for numbers below 1, the last
// page for numbers past the end) to `page_target`. With `rest_target`, and when the page lies
// within a document of several pages, also writes the document without that page there
// (PdfRest::Written). Files written before a failure are left for the caller, who chose the free names.
common::Result<PdfRest> cut_out_pdf_page(const std::filesystem::path& source, int32_t page_num,
                                         const std::filesystem::path& page_target,
                                         const std::optional<std::filesystem::path>& rest_target);

}  // namespace pdf
