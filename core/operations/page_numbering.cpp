/*
 * Renumbers a document's pages so that each page of a PDF of several pages keeps the number of its
 * page in that file, while every other gap closes. number_pages_by_their_files builds one
 * PagePlace per page in listed order, tying PDF pages to a number. plan_page_numbers turns those
 * places into numbers, and only the rows whose number changes are written.
 */
#include "core/operations/page_numbering.hpp"

#include <fmt/format.h>

#include <map>

#include "core/catalogue/document_pages.hpp"
#include "core/pdf/page_count.hpp"
#include "core/project/project_paths.hpp"

namespace operations {

namespace fs = std::filesystem;
using common::fail;
using common::Status;

namespace {

// The file as the file system reaches it, so that two stored forms of one path compare equal.
fs::path absolute_file(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  return (ec ? p : abs).lexically_normal();
}

}  // namespace

std::optional<std::vector<int32_t>> plan_page_numbers(const std::vector<PagePlace>& places) {
  std::vector<int32_t> out;
  out.reserve(places.size());
  int32_t previous = 0;
  for (const auto& place : places) {
    // Example: untied, tied 3, untied gives 1, 3, 4; a tie of 2 after a page already at 2 fails at
    // the next check.
    const int32_t number = place.tied ? *place.tied : previous + 1;
    if (number <= previous) return std::nullopt;
    out.push_back(number);
    previous = number;
  }
  return out;
}

Status number_pages_by_their_files(common::sql::Connection& conn, const fs::path& root, const std::string& document_id,
                                   const std::optional<RemovedPdfPage>& removed) {
  auto pages = catalogue::list_document_pages(conn, document_id);
  if (!pages) return fail(pages.error());
  const std::optional<fs::path> rewritten =
      removed ? std::optional<fs::path>(absolute_file(removed->file)) : std::nullopt;
  // Pages of one PDF name one file: its pages are counted once.
  std::map<fs::path, int> counts;
  std::vector<PagePlace> places;
  places.reserve(pages->size());
  for (const auto& page : *pages) {
    PagePlace place{page.id, std::nullopt};
    if (page.is_pdf) {
      const fs::path file = absolute_file(project::resolve_stored_path(root, page.stored_path));
      auto known = counts.find(file);
      if (known == counts.end()) {
        auto counted = pdf::count_pdf_pages(file);
        // An unreadable PDF is stored with count 0, so it ties no page and is not read again for
        // its other pages.
        known = counts.emplace(file, counted ? *counted : 0).first;
      }
      int32_t number = page.page_num;
      // Only pages after the removed one in the rewritten PDF move back one place: with page 2
      // removed, page 5 becomes 4 and page 1 stays.
      if (rewritten && file == *rewritten && number > removed->page_num) --number;
      // A page is tied only when its PDF has at least two pages and the number lies within them;
      // otherwise it floats.
      if (known->second >= 2 && number >= 1 && number <= known->second) place.tied = number;
    }
    places.push_back(std::move(place));
  }
  auto planned = plan_page_numbers(places);
  if (!planned) return fail(fmt::format(fmt::runtime(kPagesCannotBeNumbered), document_id));
  std::vector<catalogue::PageNumber> changed;
  for (size_t i = 0; i < pages->size(); ++i)
    if ((*pages)[i].page_num != (*planned)[i]) changed.push_back({(*pages)[i].id, (*planned)[i]});
  if (changed.empty()) return {};
  return catalogue::set_page_numbers(conn, document_id, changed);
}

}  // namespace operations
