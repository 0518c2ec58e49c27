#pragma once
// Copying the objects and pages of one PDF file into another document that is being written: the
// objects are renumbered to follow the target's and handed to it one at a time as PDF text, so
// only the source is held in memory.
#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace pdf {

// Where the copied objects go, in ascending number.
class ImportTarget {
 public:
  virtual ~ImportTarget() = default;
  // One object: its value's text, and for a stream the dictionary's text, then "\nstream\n", the
  // raw data and "\nendstream". False stops the import (the target keeps why).
  virtual bool object(std::uint32_t number, std::uint16_t generation, std::string_view text) = 0;
  virtual bool stream(std::uint32_t number, std::uint16_t generation, std::string_view dictionary_text,
                      std::string_view data) = 0;
};

struct PageRef {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
};

struct ImportedPages {
  // The copied pages in page order, under their new numbers; each names the target's page tree
  // node as its parent.
  std::vector<PageRef> pages;
  std::uint64_t page_count = 0;  // pages of the source, those that are no dictionary too
  // The last page's size in points: its own "MediaBox" ([x1 y1 x2 y2] of numbers), else 595 × 842,
  // read before the pages take on what they inherit from their page tree.
  float last_width = 0;
  float last_height = 0;
  // The numbers handed out: base + 1 … base + numbers_used.
  std::uint32_t numbers_used = 0;
};

struct ImportFailure {
  bool by_target = false;  // the target refused an object; else the source could not be read
  std::string detail;      // the library's reason, for a source that could not be read
};

// Copies every object of the PDF in `bytes` (read as the file `name`) under new numbers (one above
// `base`, in the source's order, without gaps), except cross-reference and object streams, and
// makes each page's parent `parent_ref` ("N G R"). A reference to an object the file lacks is
// written as null. A page object the page tree names more than once is one page.
tl::expected<ImportedPages, ImportFailure> import_pages(std::string_view bytes, const std::string& name,
                                                        std::uint32_t base, const std::string& parent_ref,
                                                        ImportTarget& target);

}  // namespace pdf
