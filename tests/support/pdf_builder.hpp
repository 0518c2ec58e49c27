#pragma once
// Writes small PDFs byte by byte for tests, so fixtures can be damaged in exactly the way a case
// needs (a wrong startxref, a dangling Prev, a broken content stream).
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace testpdf {

struct Pdf {
  std::string bytes;
  std::map<int, size_t> offsets;  // object number -> offset of "N 0 obj"
  size_t xref_offset = 0;
};

inline std::string stream_body(const std::string& data, const std::string& extra_keys = "") {
  return "<< /Length " + std::to_string(data.size()) + extra_keys + " >>\nstream\n" + data + "\nendstream";
}

class Builder {
 public:
  std::string header = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::map<int, std::string> objects;  // number -> body between "obj" and "endobj"
  // Raw text for an object, used in place of "N 0 obj\n" + body + "\nendobj\n" when set.
  std::map<int, std::string> raw;

  int add(std::string body) {
    int n = objects.empty() ? 1 : objects.rbegin()->first + 1;
    objects[n] = std::move(body);
    return n;
  }
  int next() const { return objects.empty() ? 1 : objects.rbegin()->first + 1; }

  // Body with a classic cross-reference table and trailer.
  Pdf build(const std::string& trailer_extra = "", const std::string& root = "1 0 R") const {
    Pdf pdf;
    pdf.bytes = header;
    write_objects(pdf);
    pdf.xref_offset = pdf.bytes.size();
    pdf.bytes += table(pdf.offsets, size());
    pdf.bytes += "trailer\n<< /Size " + std::to_string(size()) + " /Root " + root + trailer_extra + " >>\n";
    pdf.bytes += "startxref\n" + std::to_string(pdf.xref_offset) + "\n%%EOF\n";
    return pdf;
  }

  // Body with a cross-reference stream (uncompressed, /W [1 4 2]) as the last object.
  Pdf build_with_xref_stream(const std::string& dict_extra = "", const std::string& root = "1 0 R") const {
    Pdf pdf;
    pdf.bytes = header;
    write_objects(pdf);
    int xref_num = size();
    pdf.xref_offset = pdf.bytes.size();
    pdf.offsets[xref_num] = pdf.xref_offset;
    pdf.bytes += xref_stream_object(xref_num, pdf.offsets, xref_num + 1, dict_extra, root);
    pdf.bytes += "startxref\n" + std::to_string(pdf.xref_offset) + "\n%%EOF\n";
    return pdf;
  }

  int size() const { return objects.empty() ? 1 : objects.rbegin()->first + 1; }

  static std::string table(const std::map<int, size_t>& offsets, int size) {
    std::string out = "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    for (int n = 1; n < size; ++n) {
      char line[32];
      auto it = offsets.find(n);
      if (it == offsets.end()) {
        std::snprintf(line, sizeof line, "0000000000 00000 f \n");
      } else {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
      }
      out += line;
    }
    return out;
  }

  static std::string xref_stream_object(int num, const std::map<int, size_t>& offsets, int size,
                                        const std::string& dict_extra, const std::string& root) {
    std::string data;
    for (int n = 0; n < size; ++n) {
      auto it = offsets.find(n);
      unsigned long off = it == offsets.end() ? 0 : it->second;
      unsigned char type = it == offsets.end() ? 0 : 1;
      data += static_cast<char>(type);
      for (int s = 24; s >= 0; s -= 8) data += static_cast<char>((off >> s) & 0xFF);
      data += n == 0 ? std::string("\xFF\xFF", 2) : std::string("\0\0", 2);
    }
    return std::to_string(num) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) + " /W [1 4 2] /Root " + root +
           dict_extra + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
  }

 private:
  void write_objects(Pdf& pdf) const {
    for (const auto& [n, body] : objects) {
      pdf.offsets[n] = pdf.bytes.size();
      auto r = raw.find(n);
      if (r != raw.end()) {
        pdf.bytes += r->second;
      } else {
        pdf.bytes += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
      }
    }
  }
};

// An RGB colour per page, each page filled with its colour, so a rendering shows which page it is.
inline const std::array<std::array<int, 3>, 6> kPageColours = {
    {{255, 0, 0}, {0, 160, 0}, {0, 0, 255}, {255, 200, 0}, {0, 200, 200}, {200, 0, 200}}};

inline std::string fill_content(int page_index) {
  const auto& c = kPageColours[static_cast<size_t>(page_index) % kPageColours.size()];
  char text[96];
  std::snprintf(text, sizeof text, "%.3f %.3f %.3f rg 0 0 200 200 re f", c[0] / 255.0, c[1] / 255.0, c[2] / 255.0);
  return text;
}

struct PagesLayout {
  int catalog = 1;
  int pages = 2;
  std::vector<int> page_objects;
  std::vector<int> content_objects;
};

// Catalogue 1, page tree 2 (holding the inherited MediaBox), then page and content per page;
// with `outline`, an outline item per page pointing at it.
inline PagesLayout colour_pages(Builder& b, int count, bool outline = false) {
  PagesLayout l;
  b.add("");  // catalogue, filled below
  b.add("");  // page tree
  for (int i = 0; i < count; ++i) {
    l.content_objects.push_back(b.add(stream_body(fill_content(i))));
    l.page_objects.push_back(b.add("<< /Type /Page /Parent 2 0 R /Contents " +
                                   std::to_string(l.content_objects.back()) + " 0 R /Resources << >> >>"));
  }
  std::string kids;
  for (int p : l.page_objects) kids += std::to_string(p) + " 0 R ";
  b.objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " /MediaBox [0 0 200 200] >>";
  std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
  if (outline) {
    int root = b.next();
    std::vector<int> items;
    for (int i = 0; i < count; ++i) items.push_back(root + 1 + i);
    b.add("<< /Type /Outlines /First " + std::to_string(items.front()) + " 0 R /Last " + std::to_string(items.back()) +
          " 0 R /Count " + std::to_string(count) + " >>");
    for (int i = 0; i < count; ++i) {
      std::string item = "<< /Title (Page " + std::to_string(i + 1) + ") /Parent " + std::to_string(root) +
                         " 0 R /Dest [" + std::to_string(l.page_objects[static_cast<size_t>(i)]) + " 0 R /Fit]";
      if (i > 0) item += " /Prev " + std::to_string(items[static_cast<size_t>(i - 1)]) + " 0 R";
      if (i + 1 < count) item += " /Next " + std::to_string(items[static_cast<size_t>(i + 1)]) + " 0 R";
      b.add(item + " >>");
    }
    catalog += " /Outlines " + std::to_string(root) + " 0 R";
  }
  b.objects[1] = catalog + " >>";
  return l;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a command line; its exit status (tests build the line from their own temp paths).
inline int run(const std::string& command) { return std::system(command.c_str()); }

// The colour at the centre of page 1 as pdftoppm renders it; none when rendering fails.
inline std::optional<std::array<int, 3>> centre_colour(const std::filesystem::path& pdf) {
  std::filesystem::path prefix = pdf;
  prefix.replace_extension("");
  std::string cmd = "pdftoppm -r 18 -singlefile '" + pdf.string() + "' '" + prefix.string() + "' 2>/dev/null";
  if (run(cmd) != 0) return std::nullopt;
  std::string ppm = read_file(prefix.string() + ".ppm");
  std::istringstream in(ppm);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  if (magic != "P6" || w <= 0 || h <= 0) return std::nullopt;
  in.get();
  size_t start = static_cast<size_t>(in.tellg());
  size_t at = start + (static_cast<size_t>(h / 2) * static_cast<size_t>(w) + static_cast<size_t>(w / 2)) * 3;
  if (at + 3 > ppm.size()) return std::nullopt;
  return std::array<int, 3>{static_cast<unsigned char>(ppm[at]), static_cast<unsigned char>(ppm[at + 1]),
                            static_cast<unsigned char>(ppm[at + 2])};
}

}  // namespace testpdf
