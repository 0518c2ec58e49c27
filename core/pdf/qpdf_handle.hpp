#pragma once
// Internal to core/pdf: what a Document holds. Only core/pdf's .cpp files include this header,
// so the PDF library's headers stay out of everyone else's builds.
#include <memory>
#include <string>

#include <qpdf/QPDF.hh>

#include "core/pdf/pdf_document.hpp"

namespace pdf {

struct Document::Impl {
  std::unique_ptr<QPDF> qpdf;
  // Parsed-from bytes; QPDF reads them in place, so they live as long as the document.
  std::shared_ptr<const std::string> bytes;
};

// A QPDF set up the way every load here wants it: no recovery (its faults are told apart and
// repaired by us), no warnings on the console.
std::unique_ptr<QPDF> new_qpdf();

}  // namespace pdf
