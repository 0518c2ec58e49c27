#pragma once
// Appending every page of a PDF file to the collected document.
#include <filesystem>

#include "core/collector/collected_pdf.hpp"

namespace collector {

// A PDF is read whole into memory: a larger file is refused before it is read.
inline constexpr uint64_t kMaxPdfBytes = 512ull << 20;

// Copies every object of the file under new numbers (one above the document's highest, in the
// source's order, without gaps) and links its pages, in page order, to the page tree node.
// The last page's size is its own "MediaBox" ([x1 y1 x2 y2] of numbers), else 595 × 842, read
// before the pages take on what they inherit from their page tree. A reference to an object the
// file lacks is written as null. Fails with "не удалось открыть PDF: {path}" (and adds nothing)
// when the file cannot be read or parsed, or is larger than kMaxPdfBytes. A page object the page
// tree names more than once is one page; an entry of the page tree that is no page dictionary
// (a number, a stream, a missing object) is neither linked nor counted.
Outcome<AddedPages> import_pdf_pages(CollectedPdf& document, const std::filesystem::path& path);

}  // namespace collector
