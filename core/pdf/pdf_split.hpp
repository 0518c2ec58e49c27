#pragma once
// Splitting a PDF into one complete PDF file per page.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace pdf {

struct PageFile {
  std::filesystem::path path;
  uint64_t size = 0;  // as read back from the file system; 0 when it cannot be read
};

// The file name of page k (from 1).
using PageFileName = std::function<std::string(int page)>;

// Loads `source` (repairing it when needed), restores page content streams the PDF library could
// not read, and writes page k as `folder` / name(k) for every page, in page order: each file holds
// that page alone, with nothing the other pages used. A source without pages gives an empty list
// and creates nothing. When `expected_pages` is given and differs from the page count, fails with
// "PDF split page count mismatch: expected {}, got {}" before anything is written. The source is
// never changed or deleted here.
common::Result<std::vector<PageFile>> split_pdf_pages(const std::filesystem::path& source,
                                                      const std::filesystem::path& folder, const PageFileName& name,
                                                      std::optional<size_t> expected_pages = std::nullopt);

}  // namespace pdf
