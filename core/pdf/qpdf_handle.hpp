#pragma once
// Internal to core/pdf: what a Document holds. Only core/pdf's .cpp files include this header,
// so the PDF library's headers stay out of everyone else's builds.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include <qpdf/QPDF.hh>

#include "core/pdf/pdf_document.hpp"

namespace pdf {

struct Document::Impl {
  std::unique_ptr<QPDF> qpdf;
  // Parsed-from bytes; QPDF reads them in place, so they live as long as the document.
  std::shared_ptr<const std::string> bytes;
};

// Makes one page at a time the only page of a document, so one loaded document can be written
// once per page without being parsed again. While a page is isolated, the page tree
// holds just that page (its inherited attributes pushed down onto it), every other page object
// is null (outlines, named destinations and structure trees that point at other pages then lead
// nowhere, so those pages' content is not written), and the page's resources are cut down to
// what its content uses.
class PageIsolator {
 public:
  explicit PageIsolator(QPDF& q);
  size_t count() const { return pages_.size(); }
  void isolate(size_t index);
  // Takes the isolated page out again, before the next one is isolated.
  void release(size_t index);

 private:
  QPDF& q_;
  QPDFObjectHandle root_;
  std::vector<QPDFObjectHandle> pages_;
  std::vector<QPDFObjectHandle> saved_;  // direct copies of the page dictionaries
  bool shared_resources_ = false;
  bool others_null_ = false;  // after the first isolation every page but the isolated one is null
};

// strip_xref_chain_keys with the caller's output buffer, so a run of writes reuses one buffer.
common::Status write_document(QPDF& q, const std::filesystem::path& path, std::string& scratch);

// A QPDF set up the way every load here wants it: no recovery (its faults are told apart and
// repaired by us), no warnings on the console.
std::unique_ptr<QPDF> new_qpdf();

}  // namespace pdf
