#pragma once
// Numbering a document's pages so that every page keeps showing its own page. A page naming a
// PDF of several pages shows the page of that PDF its number names, so its number is tied to the
// file; any other page (an image, a PDF of one page) shows its whole file wherever it stands.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"

namespace operations {

inline constexpr std::string_view kPagesCannotBeNumbered =
    "Листы документа {} нельзя пронумеровать так, чтобы каждый показывал свою страницу";

// A page in its document's present order: the number its file ties it to, or none when it may
// take any place.
struct PagePlace {
  std::string page_id;
  std::optional<int32_t> tied;
};

// The numbers for the pages in their order: a tied page takes its number, any other the first
// number after the page before it, so the gaps that tied pages do not need close. None when the
// tied numbers do not rise in the pages' order.
std::optional<std::vector<int32_t>> plan_page_numbers(const std::vector<PagePlace>& places);

// A page taken out of a PDF that was rewritten without it: the pages after it in that PDF are
// one place earlier now.
struct RemovedPdfPage {
  std::filesystem::path file;
  int32_t page_num = 0;
};

// Numbers the document's pages by plan_page_numbers, reading the page count of each PDF its
// pages name; a PDF that cannot be read ties no page. Writes nothing when every number stands;
// fails with kPagesCannotBeNumbered when no numbering keeps every page on its own page.
common::Status number_pages_by_their_files(common::sql::Connection& conn, const std::filesystem::path& root,
                                           const std::string& document_id,
                                           const std::optional<RemovedPdfPage>& removed);

}  // namespace operations
