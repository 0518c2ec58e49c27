// Splitting a 300-page scan (about 100 MB of page images) into one file per page, against
// `qpdf --split-pages` on the same file, both with qpdf's default stream handling and with
// `--stream-data=preserve` (which copies streams as they are, as the split itself does): time and
// peak memory as ratios, and the total size of the page files against the source (a large
// multiple means shared resources were copied into every page).
//   bench_pdf_split [--pages N] [--image-kb K] [--per-page-resources] [folder]
// The images sit in one resource dictionary shared by every page unless --per-page-resources.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_support.hpp"
#include "core/pdf/pdf_split.hpp"

namespace fs = std::filesystem;

using benchsupport::in_child;
using benchsupport::Run;

namespace {

struct Options {
  int pages = 300;
  int image_kb = 333;
  bool per_page_resources = false;
  fs::path folder;
};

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
  {
    std::mt19937_64 rng(42);
    benchsupport::write_scan_pdf(source, {o.pages, o.image_kb, !o.per_page_resources}, rng);
  }
  const uint64_t source_size = fs::file_size(source);
  std::printf("source: %d pages, %.1f MB, %s resources\n", o.pages, source_size / 1e6,
              o.per_page_resources ? "per-page" : "shared");

  // Runs in turns, the order rotating every round, the median of each side, so one slow moment of
  // the machine does not decide.
  constexpr int kRuns = 5;
  std::vector<Run> baselines, preserving, ourses;
  auto qpdf = [&](const char* folder, bool preserve) {
    return in_child([&] {
      std::string pattern = (o.folder / folder / "page-%d.pdf").string();
      if (preserve)
        execlp("qpdf", "qpdf", "--stream-data=preserve", "--split-pages", source.c_str(), pattern.c_str(),
               static_cast<char*>(nullptr));
      else execlp("qpdf", "qpdf", "--split-pages", source.c_str(), pattern.c_str(), static_cast<char*>(nullptr));
      return 127;
    });
  };
  for (int r = 0; r < kRuns; ++r) {
    for (const char* folder : {"qpdf", "qpdf-preserve", "ours"}) {
      fs::remove_all(o.folder / folder);
      fs::create_directories(o.folder / folder);
    }
    for (int k = 0; k < 3; ++k) {
      switch ((r + k) % 3) {
        case 0: baselines.push_back(qpdf("qpdf", false)); break;
        case 1: preserving.push_back(qpdf("qpdf-preserve", true)); break;
        default:
          ourses.push_back(in_child([&] {
            auto files = pdf::split_pdf_pages(source, o.folder / "ours",
                                              [](int n) { return fmt::format("SB-000001_1_p{:02}.pdf", n); });
            if (!files) std::fprintf(stderr, "split failed: %s\n", files.error().c_str());
            return files && static_cast<int>(files->size()) == o.pages ? 0 : 1;
          }));
      }
    }
    if (!baselines.back().ok || !preserving.back().ok || !ourses.back().ok) {
      std::fprintf(stderr, "a run failed (qpdf %s, qpdf preserving %s, ours %s)\n",
                   baselines.back().ok ? "ok" : "failed", preserving.back().ok ? "ok" : "failed",
                   ourses.back().ok ? "ok" : "failed");
      return 1;
    }
  }
  const Run baseline = benchsupport::median(baselines);
  const Run preserved = benchsupport::median(preserving);
  const Run ours = benchsupport::median(ourses);
  uint64_t ours_bytes = folder_bytes(o.folder / "ours");
  uint64_t qpdf_bytes = folder_bytes(o.folder / "qpdf");
  uint64_t preserve_bytes = folder_bytes(o.folder / "qpdf-preserve");
  std::printf("median of %d runs each, in turns\n", kRuns);
  std::printf("qpdf --split-pages:                         %.2f s, peak %.1f MB, page files %.2fx the source\n",
              baseline.seconds, baseline.peak_kb / 1024.0, static_cast<double>(qpdf_bytes) / source_size);
  std::printf("qpdf --stream-data=preserve --split-pages:  %.2f s, peak %.1f MB, page files %.2fx the source\n",
              preserved.seconds, preserved.peak_kb / 1024.0, static_cast<double>(preserve_bytes) / source_size);
  std::printf("split_pdf_pages:                            %.2f s, peak %.1f MB, page files %.2fx the source\n",
              ours.seconds, ours.peak_kb / 1024.0, static_cast<double>(ours_bytes) / source_size);
  std::printf("time ratio to qpdf: %s (target <= 1.5); to qpdf preserving streams: %s\n",
              benchsupport::turns_of(baselines, ourses).ratio_text().c_str(),
              benchsupport::turns_of(preserving, ourses).ratio_text().c_str());
  std::printf("peak memory ratio %.2f (to preserving: %.2f), size ratio %.2f (target <= 1.2)\n",
              static_cast<double>(ours.peak_kb) / baseline.peak_kb,
              static_cast<double>(ours.peak_kb) / preserved.peak_kb, static_cast<double>(ours_bytes) / source_size);
  if (temp) fs::remove_all(o.folder);
  return 0;
}
