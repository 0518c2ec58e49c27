#pragma once
// A loaded PDF, as an opaque handle: the PDF library's headers stay inside core/pdf.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "common/result.hpp"

namespace pdf {

struct ObjectId {
  uint32_t number = 0;
  uint16_t generation = 0;
  auto operator<=>(const ObjectId&) const = default;
};

class Document {
 public:
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  common::Result<int> page_count() const;
  // Deletes every page but `page` (1-based), from the last page down, then drops what only the
  // deleted pages used, so the written file carries one page's content. Out of range keeps the
  // nearest page.
  common::Status keep_single_page(int page);

  Impl& impl() { return *impl_; }
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

struct LoadedPdf {
  Document document;
  // The bytes the document was parsed from when they had to be read (and perhaps repaired) in
  // memory; null when the file loaded directly. The caller decides whether they reach the disk.
  std::shared_ptr<const std::string> byte_image;
};

// Loads a PDF; a file whose cross-reference start or Prev chain is broken is repaired in memory
// and loaded again. Errors: "PDF load error ({file name}): {reason}", or the read error's text.
common::Result<LoadedPdf> load_pdf_repairing(const std::filesystem::path& path);

// Removes "Prev" and "XRefStm" from the trailer and writes the document to `path`, replacing a
// file that is there. Error: "PDF save error: {reason}".
common::Status strip_xref_chain_keys(Document& document, const std::filesystem::path& path);

}  // namespace pdf
