/*
 * Decodes an image file into 8-bit RGB pixels, with any transparency laid over white. decode_image
 * picks a decoder from the signature kind: libjpeg, libpng, libtiff and libwebp for their formats,
 * and stb_image for GIF, BMP and anything else it can recognise. Each decoder checks width ×
 * height × bytes per pixel against kDecodeLimit before it allocates pixels. libjpeg and libpng
 * report errors by longjmp, so their reads sit in functions holding only plain data, while the
 * vectors belong to the callers. RGBA results pass through from_rgba, which flattens them in place
 * to three bytes per pixel.
 */
#include "core/collector/image_decode.hpp"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_LINEAR
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

#include "common/io_error.hpp"

namespace collector {

namespace {

using Decoded = Outcome<RgbImage>;

// The message has no cause, so decode_image later puts it under a message naming the path.
tl::unexpected<Error> decoder_error(std::string text) { return failure(std::move(text)); }

// The product is formed in 64 bits before any pixel buffer exists.
Outcome<void> check_limit(uint64_t width, uint64_t height, uint64_t bytes_per_pixel) {
  if (width * height * bytes_per_pixel > kDecodeLimit) {
    return decoder_error(fmt::format("изображению {} × {} нужно больше 512 МиБ памяти", width, height));
  }
  return {};
}

// The RGBA vector is moved in and then flattened in place, leaving w × h × 3 bytes.
RgbImage from_rgba(uint32_t w, uint32_t h, std::vector<uint8_t> rgba) {
  RgbImage image{w, h, std::move(rgba)};
  flatten_rgba_in_place(image.pixels, static_cast<size_t>(w) * h);
  return image;
}

// ---- JPEG ----------------------------------------------------------------------------------

struct JpegErrors {
  // base must stay the first member: jpeg_on_error casts the library's error pointer back to
  // JpegErrors.
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg expects error_exit never to return. This replacement formats the message into the struct
// and jumps back to the setjmp in jpeg_read.
void jpeg_on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}
// Warnings and trace messages are dropped.
void jpeg_on_message(j_common_ptr, int) {}

// Plain data only between setjmp and the jump; the pixels live in the caller.
bool jpeg_read(std::FILE* file, std::vector<uint8_t>& pixels, uint32_t& w, uint32_t& h, char* message) {
  jpeg_decompress_struct cinfo;
  JpegErrors err;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = jpeg_on_error;
  err.base.emit_message = jpeg_on_message;
  // setjmp returns nonzero when jpeg_on_error jumps here; the message is copied out and the
  // decompressor destroyed before returning false.
  if (setjmp(err.jump)) {
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  // CMYK and YCCK data are decoded to CMYK; anything else, grayscale included, is converted by
  // libjpeg to RGB.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  // The output size is known here, before jpeg_start_decompress, so the limit is checked before
  // allocation.
  jpeg_calc_output_dimensions(&cinfo);
  w = cinfo.output_width;
  h = cinfo.output_height;
  const uint64_t channels = cmyk ? 4 : 3;
  if (static_cast<uint64_t>(w) * h * channels > kDecodeLimit) {
    std::snprintf(message, JMSG_LENGTH_MAX, "изображению %u × %u нужно больше 512 МиБ памяти", w, h);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const bool inverted = cmyk && cinfo.saw_Adobe_marker;
  jpeg_start_decompress(&cinfo);
  pixels.resize(static_cast<size_t>(w) * h * channels);
  const size_t stride = static_cast<size_t>(w) * channels;
  while (cinfo.output_scanline < cinfo.output_height) {
    // Each call decodes one line straight into the caller's vector at the current scanline.
    JSAMPROW row = pixels.data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // After any inversion 255 means no ink, and each channel becomes ink × black / 255, rounded. A
  // plain file storing c = 0, k = 0 (no ink) turns into 255 and 255 and gives white. An Adobe file
  // stores 255 for no ink directly.
  if (cmyk) {
    // Ink to light, as stored: no profile. Adobe's files store the inks inverted.
    const size_t n = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < n; ++i) {
      int c = pixels[i * 4], m = pixels[i * 4 + 1], y = pixels[i * 4 + 2], k = pixels[i * 4 + 3];
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      // Writing pixel i at i*3 while reading at i*4 in one pass is possible because a write never
      // reaches data of a pixel not yet read.
      pixels[i * 3] = static_cast<uint8_t>((c * k + 127) / 255);
      pixels[i * 3 + 1] = static_cast<uint8_t>((m * k + 127) / 255);
      pixels[i * 3 + 2] = static_cast<uint8_t>((y * k + 127) / 255);
    }
    pixels.resize(n * 3);
    pixels.shrink_to_fit();
  }
  return true;
}

Decoded decode_jpeg(std::FILE* file) {
  std::vector<uint8_t> pixels;
  uint32_t w = 0, h = 0;
  char message[JMSG_LENGTH_MAX] = {};
  if (!jpeg_read(file, pixels, w, h, message)) return decoder_error(message);
  return RgbImage{w, h, std::move(pixels)};
}

// ---- PNG -----------------------------------------------------------------------------------

struct PngErrors {
  std::jmp_buf jump;
  char message[256];
};

// libpng must not get control back from its error function, so it jumps to the setjmp in png_read.
void png_on_error(png_structp png, png_const_charp text) {
  auto* err = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(err->message, sizeof err->message, "%s", text);
  std::longjmp(err->jump, 1);
}
void png_on_warning(png_structp, png_const_charp) {}

bool png_read(std::FILE* file, std::vector<uint8_t>& pixels, std::vector<png_bytep>& rows, uint32_t& w, uint32_t& h,
              char* message, size_t message_size) {
  PngErrors err{};
  // The error struct is passed as the error pointer that png_on_error fetches.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, png_on_error, png_on_warning);
  if (!png) {
    std::snprintf(message, message_size, "libpng: out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // The jump target is set before any call that can fail, including the png_error raised just
  // below when no info struct was made.
  if (setjmp(err.jump)) {
    std::snprintf(message, message_size, "%s", err.message);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  if (!info) png_error(png, "out of memory");
  // Sizes are limited by memory below, not by libpng's default of one million pixels a side.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_init_io(png, file);
  png_read_info(png, info);
  w = png_get_image_width(png, info);
  h = png_get_image_height(png, info);
  // Four bytes per pixel, because the transforms below always give RGBA rows.
  if (static_cast<uint64_t>(w) * h * 4 > kDecodeLimit) {
    std::snprintf(message, message_size, "изображению %u × %u нужно больше 512 МиБ памяти", w, h);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Palette and low-depth gray become 8-bit samples and transparency chunks become alpha. 16-bit
  // samples are scaled to 8, gray becomes RGB, opaque alpha is added where missing, and interlaced
  // passes are combined, so each row is w × 4 bytes.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  pixels.resize(static_cast<size_t>(w) * h * 4);
  // The row pointers live in the caller so no non-trivial object is local to the frame that setjmp
  // guards.
  rows.resize(h);
  for (uint32_t y = 0; y < h; ++y) rows[y] = pixels.data() + static_cast<size_t>(y) * w * 4;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

Decoded decode_png(std::FILE* file) {
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  uint32_t w = 0, h = 0;
  char message[256] = {};
  if (!png_read(file, pixels, rows, w, h, message, sizeof message)) return decoder_error(message);
  rows = {};
  return from_rgba(w, h, std::move(pixels));
}

// ---- TIFF ----------------------------------------------------------------------------------

int tiff_on_error(TIFF*, void* data, const char* module, const char* fmt, va_list ap) {
  auto* text = static_cast<std::string*>(data);
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  if (text->empty()) *text = buf;
  return 1;
}
int tiff_on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

Decoded decode_tiff(std::FILE* file, const std::string& path_text) {
  // TIFFClose closes the descriptor it was given, so a duplicate keeps the caller's FILE open.
  int fd = ::dup(fileno(file));
  if (fd < 0) return decoder_error(common::io_error_text(errno));
  std::string error;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_on_error, &error);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_on_warning, nullptr);
  // The "m" flag keeps libtiff from memory-mapping the file.
  TIFF* tif = TIFFFdOpenExt(fd, path_text.c_str(), "rm", options);
  TIFFOpenOptionsFree(options);
  if (!tif) {
    ::close(fd);
    return decoder_error(error.empty() ? "TIFF: не удалось прочитать заголовок" : error);
  }
  auto close = [&] { TIFFClose(tif); };
  char emsg[1024] = {};
  TIFFRGBAImage img;
  // TIFFRGBAImageOK checks that the file can be converted to RGBA; either step explains a refusal
  // in emsg.
  if (!TIFFRGBAImageOK(tif, emsg) || !TIFFRGBAImageBegin(&img, tif, 0, emsg)) {
    close();
    // The library's explanation comes first, otherwise the error handler's text is used.
    return decoder_error(emsg[0] ? emsg : error);
  }
  const uint32_t w = img.width, h = img.height;
  if (auto limit = check_limit(w, h, 4); !limit) {
    TIFFRGBAImageEnd(&img);
    close();
    return tl::unexpected(limit.error());
  }
  // Rows as stored: the requested orientation is the file's own, so nothing is turned.
  img.req_orientation = img.orientation;
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  // The raster holds one packed pixel per uint32, read back with TIFFGetR, TIFFGetG, TIFFGetB and
  // TIFFGetA.
  int ok = TIFFRGBAImageGet(&img, raster.data(), w, h);
  const bool premultiplied = img.alpha != 0;
  TIFFRGBAImageEnd(&img);
  close();
  if (!ok) return decoder_error(error.empty() ? "TIFF: не удалось прочитать изображение" : error);
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < raster.size(); ++i) {
    uint32_t p = raster[i];
    uint8_t a = static_cast<uint8_t>(TIFFGetA(p));
    uint8_t rgb[3] = {static_cast<uint8_t>(TIFFGetR(p)), static_cast<uint8_t>(TIFFGetG(p)),
                      static_cast<uint8_t>(TIFFGetB(p))};
    for (int c = 0; c < 3; ++c) {
      int v = rgb[c];
      // libtiff hands out colours multiplied by alpha; the flattening wants them straight.
      if (premultiplied && a > 0 && a < 255) v = std::min(255, (v * 255 + a / 2) / a);
      rgba[i * 4 + c] = static_cast<uint8_t>(v);
    }
    rgba[i * 4 + 3] = a;
  }
  // The raster is released before flattening to lower the peak memory use.
  raster = {};
  return from_rgba(w, h, std::move(rgba));
}

// ---- WebP ----------------------------------------------------------------------------------

Outcome<std::vector<uint8_t>> read_rest(std::FILE* file) {
  std::vector<uint8_t> bytes;
  uint8_t buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) {
    bytes.insert(bytes.end(), buf, buf + n);
    if (bytes.size() > kDecodeLimit) return decoder_error("файл WebP больше 512 МиБ");
  }
  if (std::ferror(file)) return decoder_error(common::io_error_text(errno ? errno : EIO));
  return bytes;
}

Decoded decode_webp(std::FILE* file) {
  auto bytes = read_rest(file);
  if (!bytes) return tl::unexpected(bytes.error());
  WebPBitstreamFeatures features;
  // Only the header is read here, giving the size for the limit check before decoding.
  if (WebPGetFeatures(bytes->data(), bytes->size(), &features) != VP8_STATUS_OK) {
    return decoder_error("WebP: повреждённые или неподдерживаемые данные");
  }
  const auto w = static_cast<uint32_t>(features.width), h = static_cast<uint32_t>(features.height);
  if (auto limit = check_limit(w, h, 4); !limit) return tl::unexpected(limit.error());
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  if (features.has_animation) {
    // An animation gives its first frame, as any multi-frame image gives one page.
    WebPData data{bytes->data(), bytes->size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &options);
    uint8_t* frame = nullptr;
    int timestamp = 0;
    bool ok = dec && WebPAnimDecoderGetNext(dec, &frame, &timestamp);
    if (ok) std::memcpy(rgba.data(), frame, rgba.size());
    if (dec) WebPAnimDecoderDelete(dec);
    if (!ok) return decoder_error("WebP: не удалось декодировать первый кадр");
  } else if (!WebPDecodeRGBAInto(bytes->data(), bytes->size(), rgba.data(), rgba.size(), static_cast<int>(w) * 4)) {
    return decoder_error("WebP: повреждённые или неподдерживаемые данные");
  }
  bytes = {};
  return from_rgba(w, h, std::move(rgba));
}

// ---- GIF, BMP and anything recognised by content -------------------------------------------

Decoded decode_stb(std::FILE* file, bool guessing, const std::string& path_text) {
  int w = 0, h = 0, n = 0;
  long start = std::ftell(file);
  if (!stbi_info_from_file(file, &w, &h, &n)) {
    if (guessing && std::ferror(file)) {
      return failure("определить формат изображения: " + path_text, common::io_error_text(errno ? errno : EIO));
    }
    const char* reason = stbi_failure_reason();
    return decoder_error(guessing ? "формат изображения не распознан" : (reason ? reason : "данные повреждены"));
  }
  if (auto limit = check_limit(static_cast<uint64_t>(w), static_cast<uint64_t>(h), 4); !limit) {
    return tl::unexpected(limit.error());
  }
  // The load starts from the position saved before the header probe, so both calls read the same
  // data.
  std::fseek(file, start, SEEK_SET);
  // Requesting four components gives RGBA whatever the file holds; for a GIF stb_image loads the
  // first frame.
  stbi_uc* data = stbi_load_from_file(file, &w, &h, &n, 4);
  if (!data) {
    const char* reason = stbi_failure_reason();
    return decoder_error(reason ? reason : "данные повреждены");
  }
  const size_t size = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  std::vector<uint8_t> rgba(data, data + size);
  stbi_image_free(data);
  return from_rgba(static_cast<uint32_t>(w), static_cast<uint32_t>(h), std::move(rgba));
}

}  // namespace

// Lays the channel over white: c = 0 at alpha 128 gives 0 + (1 − 128/255) × 255 = 127.
uint8_t flatten_channel(uint8_t c, uint8_t alpha) {
  if (alpha == 255) return c;
  const float a = static_cast<float>(alpha) / 255.0f;
  float v = static_cast<float>(c) * a;
  v = v + (1.0f - a) * 255.0f;
  v = std::round(v);
  if (v < 0.0f) v = 0.0f;
  if (v > 255.0f) v = 255.0f;
  return static_cast<uint8_t>(v);
}

// All four bytes of a pixel are read before its three are written, and the written bytes end
// before the next pixel starts, so one pass suffices.
void flatten_rgba_in_place(std::vector<uint8_t>& pixels, size_t pixel_count) {
  uint8_t* p = pixels.data();
  for (size_t i = 0; i < pixel_count; ++i) {
    const uint8_t a = p[i * 4 + 3];
    const uint8_t r = p[i * 4], g = p[i * 4 + 1], b = p[i * 4 + 2];
    p[i * 3] = flatten_channel(r, a);
    p[i * 3 + 1] = flatten_channel(g, a);
    p[i * 3 + 2] = flatten_channel(b, a);
  }
  pixels.resize(pixel_count * 3);
}

namespace {

// GIF and BMP go to stb_image as known formats; PDF and unrecognised kinds fall through to a guess
// by stb_image.
Decoded decode_by_kind(std::FILE* file, SignatureKind kind, const std::string& path_text) {
  switch (kind) {
    case SignatureKind::Jpeg: return decode_jpeg(file);
    case SignatureKind::Png: return decode_png(file);
    case SignatureKind::Tiff: return decode_tiff(file, path_text);
    case SignatureKind::WebP: return decode_webp(file);
    case SignatureKind::Gif:
    case SignatureKind::Bmp: return decode_stb(file, false, path_text);
    case SignatureKind::Pdf:
    case SignatureKind::Unrecognised: break;
  }
  return decode_stb(file, true, path_text);
}

}  // namespace

// Each failure that leaves here names the path: a decoder's bare text becomes the cause under a
// message that names the file.
Outcome<RgbImage> decode_image(std::FILE* file, SignatureKind kind, const std::string& path_text) {
  auto image = decode_by_kind(file, kind, path_text);
  // A decoder's own text comes alone; the failed guess already names its step.
  if (!image && image.error().cause.empty())
    return failure("декодировать изображение: " + path_text, image.error().message);
  return image;
}

}  // namespace collector
