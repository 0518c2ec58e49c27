// Splitting a 300-page scan (about 100 MB of page images) into one file per page, against
// `qpdf --split-pages` on the same file: time and peak memory as ratios, and the total size of the
// page files against the source (a large multiple means shared resources were copied into every
// page).
//   bench_pdf_split [--pages N] [--image-kb K] [--per-page-resources] [folder]
// The images sit in one resource dictionary shared by every page unless --per-page-resources.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/pdf/pdf_split.hpp"

namespace fs = std::filesystem;

namespace {

struct Options {
  int pages = 300;
  int image_kb = 333;
  bool per_page_resources = false;
  fs::path folder;
};

// Writes the source PDF object by object, so the generator itself stays small in memory.
void generate(const fs::path& path, const Options& o) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<size_t> offsets;
  size_t pos = 0;
  auto put = [&](const std::string& s) {
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
    pos += s.size();
  };
  auto object = [&](int n, const std::string& body) {
    if (offsets.size() <= static_cast<size_t>(n)) offsets.resize(static_cast<size_t>(n) + 1, 0);
    offsets[static_cast<size_t>(n)] = pos;
    put(fmt::format("{} 0 obj\n", n));
    put(body);
    put("\nendobj\n");
  };
  put("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
  // 1 catalogue, 2 page tree, 3 shared resources; per page i: page 4+3i, content 5+3i, image 6+3i.
  const int n = o.pages;
  auto page_obj = [](int i) { return 4 + 3 * i; };
  std::string kids, xobjects;
  for (int i = 0; i < n; ++i) {
    kids += fmt::format("{} 0 R ", page_obj(i));
    xobjects += fmt::format("/Im{} {} 0 R ", i, page_obj(i) + 2);
  }
  object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  object(2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} /MediaBox [0 0 595 842] >>", kids, n));
  object(3, fmt::format("<< /XObject << {}>> >>", xobjects));
  std::mt19937_64 rng(42);
  std::string image(static_cast<size_t>(o.image_kb) * 1024, '\0');
  for (int i = 0; i < n; ++i) {
    std::string resources = o.per_page_resources ? fmt::format("<< /XObject << /Im{} {} 0 R >> >>", i, page_obj(i) + 2)
                                                 : std::string("3 0 R");
    object(page_obj(i), fmt::format("<< /Type /Page /Parent 2 0 R /Contents {} 0 R /Resources {} >>", page_obj(i) + 1,
                                    resources));
    std::string content = fmt::format("q 595 0 0 842 0 0 cm /Im{} Do Q", i);
    object(page_obj(i) + 1, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
    // Scanned pages are JPEG data: kept as they are by both splitters.
    for (size_t k = 0; k + 8 <= image.size(); k += 8) {
      uint64_t r = rng();
      std::memcpy(image.data() + k, &r, 8);
    }
    object(page_obj(i) + 2,
           fmt::format("<< /Type /XObject /Subtype /Image /Width 1240 /Height 1754 /ColorSpace /DeviceRGB "
                       "/BitsPerComponent 8 /Filter /DCTDecode /Length {} >>\nstream\n",
                       image.size()) +
               image + "\nendstream");
  }
  size_t xref = pos;
  put(fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size()));
  for (size_t k = 1; k < offsets.size(); ++k) put(fmt::format("{:010} 00000 n \n", offsets[k]));
  put(fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size(), xref));
}

struct Run {
  bool ok = false;
  double seconds = 0;
  long peak_kb = 0;
};

// Runs `body` in a child process: its own wall time and peak resident memory.
template <class Body>
Run in_child(Body body) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return {};
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_kb = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

uint64_t folder_bytes(const fs::path& dir) {
  uint64_t total = 0;
  for (const auto& e : fs::directory_iterator(dir)) total += e.file_size();
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--pages" && i + 1 < argc) o.pages = std::stoi(argv[++i]);
    else if (a == "--image-kb" && i + 1 < argc) o.image_kb = std::stoi(argv[++i]);
    else if (a == "--per-page-resources") o.per_page_resources = true;
    else o.folder = a;
  }
  bool temp = o.folder.empty();
  if (temp) o.folder = fs::temp_directory_path() / fmt::format("quobel-bench-split-{}", getpid());
  fs::remove_all(o.folder);
  fs::create_directories(o.folder / "ours");
  fs::create_directories(o.folder / "qpdf");
  const fs::path source = o.folder / "scan.pdf";
  generate(source, o);
  const uint64_t source_size = fs::file_size(source);
  std::printf("source: %d pages, %.1f MB, %s resources\n", o.pages, source_size / 1e6,
              o.per_page_resources ? "per-page" : "shared");

  // Alternating runs, the median of each side, so one slow moment of the machine does not decide.
  constexpr int kRuns = 5;
  std::vector<Run> baselines, ourses;
  for (int r = 0; r < kRuns; ++r) {
    fs::remove_all(o.folder / "qpdf");
    fs::remove_all(o.folder / "ours");
    fs::create_directories(o.folder / "qpdf");
    fs::create_directories(o.folder / "ours");
    baselines.push_back(in_child([&] {
      std::string pattern = (o.folder / "qpdf" / "page-%d.pdf").string();
      execlp("qpdf", "qpdf", "--split-pages", source.c_str(), pattern.c_str(), static_cast<char*>(nullptr));
      return 127;
    }));
    ourses.push_back(in_child([&] {
      auto files = pdf::split_pdf_pages(source, o.folder / "ours",
                                        [](int k) { return fmt::format("SB-000001_1_p{:02}.pdf", k); });
      if (!files) std::fprintf(stderr, "split failed: %s\n", files.error().c_str());
      return files && static_cast<int>(files->size()) == o.pages ? 0 : 1;
    }));
    if (!baselines.back().ok || !ourses.back().ok) {
      std::fprintf(stderr, "a run failed (qpdf %s, ours %s)\n", baselines.back().ok ? "ok" : "failed",
                   ourses.back().ok ? "ok" : "failed");
      return 1;
    }
  }
  auto median = [](std::vector<Run> runs) {
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    Run m = runs[runs.size() / 2];
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.peak_kb < b.peak_kb; });
    m.peak_kb = runs[runs.size() / 2].peak_kb;
    return m;
  };
  const Run baseline = median(baselines);
  const Run ours = median(ourses);
  uint64_t ours_bytes = folder_bytes(o.folder / "ours");
  uint64_t qpdf_bytes = folder_bytes(o.folder / "qpdf");
  std::printf("median of %d runs each\n", kRuns);
  std::printf("qpdf --split-pages: %.2f s, peak %.1f MB, page files %.2fx the source\n", baseline.seconds,
              baseline.peak_kb / 1024.0, static_cast<double>(qpdf_bytes) / source_size);
  std::printf("split_pdf_pages:    %.2f s, peak %.1f MB, page files %.2fx the source\n", ours.seconds,
              ours.peak_kb / 1024.0, static_cast<double>(ours_bytes) / source_size);
  std::printf("time ratio %.2f (target <= 1.5), peak memory ratio %.2f, size ratio %.2f (target <= 1.2)\n",
              ours.seconds / baseline.seconds, static_cast<double>(ours.peak_kb) / baseline.peak_kb,
              static_cast<double>(ours_bytes) / source_size);
  if (temp) fs::remove_all(o.folder);
  return 0;
}
