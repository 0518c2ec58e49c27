#pragma once
// An A4 page that shows one image, fitted into the page less 24 points on every side.
#include <filesystem>
#include <string>

#include "core/collector/collected_pdf.hpp"

namespace collector {

struct Placement {
  float w, h, x, y;
};
// The drawn size and lower left corner of a W × H pixel image, in single precision.
Placement place_on_a4(uint32_t width, uint32_t height);
// The page's content: "q\n{w} 0 0 {h} {x} {y} cm\n/Im{n} Do\nQ\n".
std::string image_drawing_text(const Placement& p, uint32_t image_object);

// Decodes the image (its signature choosing the decoder), re-encodes it as JPEG and appends the
// image, the content and the page. Fails with "не удалось открыть изображение: {path}" over the
// reason, or with the JPEG encoder's own text; adds nothing on failure.
Outcome<AddedPages> add_image_page(CollectedPdf& document, const std::filesystem::path& path);

}  // namespace collector
