/*
 * Builds one PDF page from an image file. The path is opened, a separate read of its leading bytes
 * picks the decoder, and the decoded RGB is re-encoded as JPEG and written as an image object. A
 * content stream then draws that image scaled and centred, and a page dictionary references both.
 * place_on_a4 computes the scale and offset, and image_drawing_text turns them into drawing
 * operators. All document changes come after a mark, so any failure rolls them back.
 */
#include "core/collector/image_page.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/fs.hpp"
#include "common/io_error.hpp"
#include "core/collector/image_decode.hpp"
#include "core/collector/jpeg_encode.hpp"
#include "core/collector/signature.hpp"

namespace collector {

namespace {

// The box the image is fitted into; its ratio to each image side picks the scale.
constexpr float kBoxWidth = 547.2756f;
constexpr float kBoxHeight = 793.8898f;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

Placement place_on_a4(uint32_t width, uint32_t height) {
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  // The smaller ratio keeps both sides inside the box at the same aspect. For example, 1000 × 500
  // gives s = min(0.5472756, 1.5877796) = 0.5472756, which draws the image at 547.2756 × 273.6378.
  const float s = std::min(kBoxWidth / W, kBoxHeight / H);
  Placement p{};
  p.w = W * s;
  p.h = H * s;
  // Half the leftover space on each axis centres the image on the page.
  p.x = (kA4Width - p.w) * 0.5f;
  p.y = (kA4Height - p.h) * 0.5f;
  return p;
}

std::string image_drawing_text(const Placement& p, uint32_t image_object) {
  // The cm matrix scales the unit square, in which an image XObject is drawn, to w × h and moves
  // it to (x, y). The q/Q pair keeps that transform from reaching anything drawn later.
  return "q\n" + pdf_real(p.w) + " 0 0 " + pdf_real(p.h) + " " + pdf_real(p.x) + " " + pdf_real(p.y) + " cm\n/Im" +
         std::to_string(image_object) + " Do\nQ\n";
}

Outcome<AddedPages> add_image_page(CollectedPdf& document, const std::filesystem::path& path) {
  const std::string path_text = common::fs::path_text(path);
  const std::string message = "не удалось открыть изображение: " + path_text;
  // The "e" mode flag, a glibc extension, opens the file close-on-exec.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
  if (!file) return failure(message, "открыть изображение: " + path_text + ": " + common::io_error_text(errno));
  std::setvbuf(file.get(), nullptr, _IOFBF, 8192);

  // The signature comes from a second open of the path, so the position of `file` stays at the
  // start for the decoder.
  auto signature = read_signature(path);
  if (!signature) return wrap(message, signature.error());
  auto image = decode_image(file.get(), detect_file_kind(*signature), path_text);
  // Closed as soon as decoding ends, since nothing after this needs the file.
  file.reset();
  if (!image) return wrap(message, image.error());

  auto jpeg = encode_jpeg(*image);
  const uint32_t width = image->width, height = image->height;
  // Width and height are copied first, then the pixel buffer is released before the document
  // grows.
  image->pixels = {};
  // The encoder's text is returned as is, not wrapped under the opening message.
  if (!jpeg) return failure(jpeg.error());

  // Rolling back to this mark removes everything appended after it, so the document gains all
  // three objects or none.
  const CollectedPdf::Mark mark = document.mark();
  auto fail = [&](const Error& e) {
    document.rollback(mark);
    return tl::unexpected(e);
  };
  auto picture =
      document.add_stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                              std::to_string(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                          *jpeg);
  if (!picture) return fail(picture.error());
  jpeg->clear();
  jpeg->shrink_to_fit();
  // The drawing names the picture /Im{number}, which is the key the page's Resources map to the
  // picture.
  auto content = document.add_stream("", image_drawing_text(place_on_a4(width, height), picture->number));
  if (!content) return fail(content.error());
  std::string page = "/Type /Page /MediaBox [0 0 " + pdf_real(kA4Width) + " " + pdf_real(kA4Height) + "] /Contents " +
                     pdf_ref(*content) + " /Resources <</XObject <</Im" + std::to_string(picture->number) + " " +
                     pdf_ref(*picture) + ">>>>";
  auto added = document.append_page(page);
  if (!added) return fail(added.error());
  return AddedPages{1, kA4Width, kA4Height};
}

}  // namespace collector
