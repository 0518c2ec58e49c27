#include "core/pdf/pdf_pages.hpp"

#include <fmt/format.h>

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "core/pdf/page_tree.hpp"
#include "core/pdf/qpdf_handle.hpp"

namespace pdf {

common::Status remove_page(Document& document, int page) {
  try {
    QPDF& q = *document.impl().qpdf;
    std::vector<QPDFObjectHandle> pages = q.getAllPages();
    if (page < 1 || static_cast<size_t>(page) > pages.size())
      return common::fail(fmt::format("PDF page out of range: {}", page));
    QPDFObjectHandle removed = pages[static_cast<size_t>(page - 1)];
    q.removePage(removed);
    // Outlines and named destinations may still point at the page; with the page object gone
    // they lead nowhere, so its content is not written.
    q.replaceObject(removed.getObjGen(), QPDFObjectHandle::newNull());
    // As the page helper does for every page, except that a page whose content decodes to more
    // than the bound (a compression bomb) keeps every resource instead of being parsed.
    for (auto& page : q.getAllPages()) {
      if (page_content_within(page, kMaxParsedContentBytes)) QPDFPageObjectHelper(page).removeUnreferencedResources();
    }
    return {};
  } catch (const std::exception& e) {
    return common::fail(e.what());
  }
}

}  // namespace pdf
