#pragma once
// Decoding an image file into 8-bit RGB on white, as the collected page shows it: pixels as
// stored (no orientation turn, no colour profile), transparency flattened onto white.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/collector/error_chain.hpp"
#include "core/collector/signature.hpp"

namespace collector {

struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // rows from the top, three bytes a pixel
};

// One decode may take at most this much memory.
inline constexpr uint64_t kDecodeLimit = 512ull << 20;

// One channel over white: c·a + (1 − a)·255 with a = A ÷ 255 in single precision, rounded half
// away from zero.
uint8_t flatten_channel(uint8_t c, uint8_t alpha);
// Turns `pixel_count` RGBA pixels into RGB on white in place (the RGB bytes end up in front).
void flatten_rgba_in_place(std::vector<uint8_t>& pixels, size_t pixel_count);

// Decodes the open file with the decoder of `kind`, or, for a kind that names no image format,
// with whichever decoder recognises the content. Fails with "декодировать изображение: {path}"
// over the decoder's text, or "определить формат изображения: {path}" when the file cannot be
// read for the guess.
Outcome<RgbImage> decode_image(std::FILE* file, SignatureKind kind, const std::string& path_text);

}  // namespace collector
