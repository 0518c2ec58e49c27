#include "core/operations/viewer_pages.hpp"

#include "common/fs.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/document_updates.hpp"
#include "core/pdf/page_count.hpp"
#include "core/project/containment.hpp"
#include "core/project/project_paths.hpp"

namespace operations {

namespace fs = std::filesystem;

common::Result<std::vector<records::DocumentPage>> list_viewer_pages(common::sql::Connection& conn,
                                                                     const std::optional<fs::path>& root,
                                                                     const std::string& document_id) {
  auto pages = catalogue::list_document_pages(conn, document_id);
  if (!pages) return pages;
  if (root) {
    fs::path base = project::absolute_project_root(*root);
    if (base.empty()) base = *root;
    for (auto& page : *pages)
      page.stored_path = common::fs::path_text(project::resolve_stored_path(base, page.stored_path));
  }

  // Only a row standing for the whole file is page 1: a lone row with a later number is the one
  // page left of a PDF whose other pages were cut out, and shows that page alone.
  if (pages->size() == 1 && pages->front().is_pdf && pages->front().page_num == 1) {
    const int32_t count = pdf::page_count_or_one(fs::path(pages->front().stored_path));
    if (count >= 2) {
      const records::DocumentPage single = pages->front();
      pages->clear();
      pages->reserve(static_cast<size_t>(count));
      for (int32_t n = 1; n <= count; ++n) {
        records::DocumentPage page = single;
        page.id = catalogue::make_page_id(single.document_id, n);
        page.page_num = n;
        pages->push_back(std::move(page));
      }
      (void)catalogue::raise_page_count(conn, document_id, count);
    }
  }
  return pages;
}

}  // namespace operations
