#include "core/pdf/pdf_page_cut.hpp"

#include "common/fs.hpp"
#include "core/pdf/pdf_document.hpp"
#include "core/pdf/pdf_pages.hpp"

namespace pdf {

using common::fail;
using common::Result;
using std::filesystem::path;

Result<PdfRest> cut_out_pdf_page(const path& source, int32_t page_num, const path& page_target,
                                 const std::optional<path>& rest_target) {
  auto loaded = pdf::load_pdf_repairing(source);
  if (!loaded) return fail(loaded.error());
  auto count = loaded->document.page_count();
  if (!count) return fail(count.error());
  int keep = page_num > 1 ? page_num : 1;
  if (*count < keep) keep = *count;
  if (auto kept = loaded->document.keep_single_page(keep); !kept) return fail(kept.error());
  if (auto saved = pdf::strip_xref_chain_keys(loaded->document, page_target); !saved) return fail(saved.error());

  // The pages left behind are numbered by their place in the shared PDF; only a page that really
  // is one of its pages can be taken out of it.
  if (!rest_target) return PdfRest::NotAsked;
  if (page_num < 1 || page_num > *count) return PdfRest::PageOutside;
  if (*count < 2) return PdfRest::OnlyPage;
  auto again = pdf::load_pdf_repairing(source);
  if (!again) return fail(again.error());
  if (auto removed = pdf::remove_page(again->document, page_num); !removed) return fail(removed.error());
  if (auto saved = pdf::strip_xref_chain_keys(again->document, *rest_target); !saved) return fail(saved.error());
  return PdfRest::Written;
}

}  // namespace pdf
