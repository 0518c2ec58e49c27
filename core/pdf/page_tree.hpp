#pragma once
// Internal to core/pdf: what a received PDF's page tree, content and streams may make this program do.
// Included only by core/pdf's .cpp files (it names the PDF library's types).
#include <cstdint>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace pdf {

// Settles the page tree before anything asks the PDF library for the pages: each page or page
// node is counted once where the tree first names it (a kid named again, or a loop back up the
// tree, is dropped, with the counts of the nodes above fixed), so a small file cannot claim a page
// once per reference. Throws std::runtime_error for a tree nested deeper than the library walks
// safely, or holding more pages than a file of `file_size` bytes can describe.
void settle_page_tree(QPDF& q, uint64_t file_size);

// Whether the page's content (its content streams and the forms it draws, decoded) stays within
// `limit` bytes; decoding stops at the limit, so a compressed bomb costs no more than that.
bool page_content_within(QPDFObjectHandle page, uint64_t limit);

// Marks every stream under any filter but a single Flate to be written as it came: the writer
// would otherwise decode it to compress it again, which lets a few bytes of nested compression
// cost hours. (Unfiltered streams are still compressed, Flate streams were never decoded.)
void keep_filtered_streams(QPDF& q);

// The decoded content a page may have before its unused resources are no longer sorted out (the
// page is then written with all the resources it names).
inline constexpr uint64_t kMaxParsedContentBytes = 64ull << 20;

}  // namespace pdf
