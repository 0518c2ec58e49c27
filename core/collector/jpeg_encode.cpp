/*
 * Encodes an RGB image as an in-memory JPEG with libjpeg. encode_jpeg checks the sides, then
 * compress drives libjpeg. libjpeg's fatal errors longjmp back to the setjmp in compress, where
 * the formatted message is copied out and the compressor destroyed. The buffer libjpeg fills is
 * copied into a string and freed in either outcome.
 */
#include "core/collector/jpeg_encode.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <jpeglib.h>

namespace collector {

namespace {

// `base` must come first so that cinfo->err, which points at it, can be cast back to the whole
// struct in on_error.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default exit handler. It formats the error into `message` and jumps to the
// setjmp in compress, so it never returns.
void on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings and trace messages are discarded.
void on_message(j_common_ptr, int) {}

// Everything the jump may skip is plain data declared before setjmp.
bool compress(const RgbImage& image, int quality, unsigned char** out, unsigned long* size, char* message) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = on_error;
  err.base.emit_message = on_message;
  if (setjmp(err.jump)) {
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
    // Frees what libjpeg allocated before the error; the output buffer is left for encode_jpeg to
    // free.
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // With *out null, libjpeg allocates the buffer with malloc and grows it as needed; *size is
  // final once compression finishes.
  jpeg_mem_dest(&cinfo, out, size);
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // TRUE limits the quantization tables to baseline values.
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(image.width) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    // Row n starts at n × 3 × width bytes from the top.
    JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + stride * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

common::Result<std::string> encode_jpeg(const RgbImage& image, int quality) {
  // JPEG stores each side in 16 bits, so these sizes are refused before libjpeg is reached.
  if (image.width == 0 || image.height == 0 || image.width > 65535 || image.height > 65535) {
    return common::fail(
        fmt::format("кодировщик JPEG не принимает изображение {} × {}: каждая сторона должна "
                    "быть от 1 до 65535 пикселей",
                    image.width, image.height));
  }
  unsigned char* out = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {};
  bool ok = compress(image, quality, &out, &size, message);
  std::string bytes;
  // `out` is freed even on failure, because libjpeg may have allocated it before the error.
  if (ok) bytes.assign(reinterpret_cast<const char*>(out), size);
  std::free(out);
  if (!ok) return common::fail(std::string("кодировщик JPEG: ") + message);
  return bytes;
}

}  // namespace collector
