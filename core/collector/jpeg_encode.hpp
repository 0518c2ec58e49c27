#pragma once
// JPEG coding of the images placed on collected pages.
#include <cstdint>
#include <string>

#include "common/result.hpp"
#include "core/collector/image_decode.hpp"

namespace collector {

inline constexpr int kJpegQuality = 92;

// The JPEG file of the image at `quality`. Fails, with the encoder's own text, for a side of 0 or
// above 65535 pixels.
common::Result<std::string> encode_jpeg(const RgbImage& image, int quality = kJpegQuality);

}  // namespace collector
