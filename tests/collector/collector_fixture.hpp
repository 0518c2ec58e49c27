#pragma once
// Fixtures for the collector's tests: small PDFs whose pages are filled with one colour each (so
// a rendering tells which page is where), images made by ImageMagick, and page checks through
// poppler's and qpdf's command-line tools.
#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pdf_builder.hpp"
#include "tests/support/temp_folder.hpp"

namespace collectortest {

namespace fs = std::filesystem;
using Rgb = std::array<int, 3>;

inline const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0}, kWhite{255, 255, 255};

inline std::string fill(const Rgb& c, const std::string& size = "2000 2000") {
  char text[96];
  std::snprintf(text, sizeof text, "%.3f %.3f %.3f rg 0 0 %s re f", c[0] / 255.0, c[1] / 255.0, c[2] / 255.0,
                size.c_str());
  return text;
}

struct PageSpec {
  Rgb colour;
  std::string media_box = "[0 0 200 200]";  // empty: none on the page itself
};

// Catalog 1, page tree 2, then content and page per page.
inline std::string pdf_of(const std::vector<PageSpec>& pages, const std::string& tree_extra = "") {
  testpdf::Builder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("");
  std::string kids;
  for (const auto& p : pages) {
    int content = b.add(testpdf::stream_body(fill(p.colour)));
    std::string page = "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(content) + " 0 R";
    if (!p.media_box.empty()) page += " /MediaBox " + p.media_box;
    kids += std::to_string(b.add(page + " >>")) + " 0 R ";
  }
  b.objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + tree_extra + " >>";
  return b.build().bytes;
}

inline std::string pdf_of_colours(const std::vector<Rgb>& colours) {
  std::vector<PageSpec> pages;
  for (const auto& c : colours) pages.push_back({c});
  return pdf_of(pages);
}

// One page whose size and colour both come from its page tree: the page holds neither a
// "MediaBox" nor "Resources"; its content paints a form that only the inherited resources name.
inline std::string pdf_with_inherited_resources(const Rgb& colour) {
  testpdf::Builder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("");
  int form = b.add(testpdf::stream_body(fill(colour, "300 300"), " /Type /XObject /Subtype /Form /BBox [0 0 300 300]"));
  int content = b.add(testpdf::stream_body("/Fm0 Do"));
  int page = b.add("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(content) + " 0 R >>");
  b.objects[2] = "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 /MediaBox [0 0 300 300]" +
                 " /Resources << /XObject << /Fm0 " + std::to_string(form) + " 0 R >> >> >>";
  return b.build().bytes;
}

inline int run(const std::string& command) { return std::system(command.c_str()); }

inline std::string quoted(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// An image made by ImageMagick, e.g. make_image(path, "-size 40x30 xc:red").
inline void make_image(const fs::path& path, const std::string& recipe) {
  fs::create_directories(path.parent_path());
  if (run("convert " + recipe + " " + quoted(path) + " 2>/dev/null") != 0) {
    throw std::runtime_error("convert failed for " + path.string());
  }
}

inline std::string capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline bool qpdf_check(const fs::path& pdf) { return run("qpdf --check " + quoted(pdf) + " >/dev/null 2>&1") == 0; }

// Page sizes in points as poppler reads them ("612 x 792"), one per page.
inline std::vector<std::string> page_sizes(const fs::path& pdf) {
  std::string out = capture("pdfinfo -f 1 -l 100000 " + quoted(pdf) + " 2>/dev/null");
  std::vector<std::string> sizes;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Page", 0) != 0 || line.find("size:") == std::string::npos) continue;
    auto at = line.find("size:") + 5;
    auto end = line.find(" pts", at);
    std::string size = line.substr(at, end - at);
    size.erase(0, size.find_first_not_of(' '));
    sizes.push_back(size);
  }
  return sizes;
}

// The colour at the centre of a page (1-based) as pdftoppm renders it.
inline std::optional<Rgb> page_colour(const fs::path& pdf, int page) {
  fs::path prefix = pdf.parent_path() / ("render-" + std::to_string(page));
  std::string cmd = "pdftoppm -r 18 -f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile " +
                    quoted(pdf) + " " + quoted(prefix) + " 2>/dev/null";
  if (run(cmd) != 0) return std::nullopt;
  std::string ppm = testsupport::read_file(prefix.string() + ".ppm");
  fs::remove(prefix.string() + ".ppm");
  std::istringstream in(ppm);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  if (magic != "P6" || w <= 0 || h <= 0) return std::nullopt;
  in.get();
  size_t start = static_cast<size_t>(in.tellg());
  size_t at = start + (static_cast<size_t>(h / 2) * static_cast<size_t>(w) + static_cast<size_t>(w / 2)) * 3;
  if (at + 3 > ppm.size()) return std::nullopt;
  return Rgb{static_cast<unsigned char>(ppm[at]), static_cast<unsigned char>(ppm[at + 1]),
             static_cast<unsigned char>(ppm[at + 2])};
}

// Rendered colours are antialiased and rounded; a page counts as a colour within a margin.
inline bool near(const Rgb& a, const Rgb& b) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(a[i] - b[i]) > 12) return false;
  }
  return true;
}

}  // namespace collectortest
