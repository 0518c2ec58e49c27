#pragma once
// Counting a PDF's pages without reading more of the file than the count needs.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/result.hpp"

namespace pdf {

// The number of pages of the PDF at `path`, as load_pdf_repairing(path) followed by page_count()
// answers it (the same errors). A file that loads directly is read only where its
// cross-reference data and page tree lie, a few blocks at a time and with one open; any other
// file goes through load_pdf_repairing itself.
common::Result<int> count_pdf_pages(const std::filesystem::path& path);

// The page count of the PDF at `path` when the file loads directly, through the same steps as
// load_pdf_repairing's first attempt (every object of the file read), but read in blocks; the
// error is page_count()'s. None when that load fails: load_pdf_repairing would then repair the
// file or fail, and the caller goes there.
std::optional<common::Result<int>> count_pages_of_direct_load(const std::filesystem::path& path);

// The page count as the catalogue stores it: at least 1, and 1 when the file cannot be read as a
// PDF. Never fails.
int32_t page_count_or_one(const std::filesystem::path& path);

}  // namespace pdf
