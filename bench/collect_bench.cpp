// Collecting a folder into one PDF. Part one: 200 generated 10-page PDFs (about 300 MB of page
// images) with duplex, against `qpdf --empty --pages ... --` on the same files, both with qpdf's
// default stream handling and with `--stream-data=preserve` (which copies streams as they are,
// as the collector itself does): time and peak memory as ratios. Part two: photographs of 4000 × 3000 pixels, 10 and
// then 50 of them: peak memory against one image's working set (it must not grow with their number).
//   bench_collect [--files N] [--pages P] [--image-kb K] [--photos M] [folder]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_support.hpp"
#include "core/collector/collect.hpp"
#include "core/collector/jpeg_encode.hpp"

namespace fs = std::filesystem;

using benchsupport::in_child;
using benchsupport::median;
using benchsupport::Run;

namespace {

// An empty folder means a temporary one under the system temp folder, named with the process id
// and removed at the end.
struct Options {
  int files = 200;
  int pages = 10;
  int image_kb = 150;
  int photos = 50;
  fs::path folder;
};

// A 4000 × 3000 photograph-like JPEG: smooth light with grain, a few megabytes.
std::string photo_jpeg() {
  collector::RgbImage image{4000, 3000, {}};
  image.pixels.resize(4000u * 3000u * 3u);
  // A fixed seed gives the same photograph on every run.
  std::mt19937 rng(7);
  for (uint32_t y = 0; y < 3000; ++y) {
    for (uint32_t x = 0; x < 4000; ++x) {
      uint8_t* p = &image.pixels[(static_cast<size_t>(y) * 4000 + x) * 3];
      int grain = static_cast<int>(rng() % 24);
      // The colour values stay within a byte: red is at most 3999*200/4000 = 199 plus grain up to
      // 23, giving 222; blue is at most (3999+2999)*100/7000 = 99, giving 122.
      p[0] = static_cast<uint8_t>((x * 200 / 4000) + grain);
      p[1] = static_cast<uint8_t>((y * 200 / 3000) + grain);
      p[2] = static_cast<uint8_t>(((x + y) * 100 / 7000) + grain);
    }
  }
  return *collector::encode_jpeg(image, 90);
}

int collect(const fs::path& folder, bool duplex, const std::string& output) {
  // The result becomes the child's exit code, 0 or 1, with the failure printed first.
  auto result = collector::collect_pdf(collector::CollectRequest{folder.string(), duplex, output}, {});
  if (!result) std::fprintf(stderr, "collect failed: %s\n", result.error().message.c_str());
  return result ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Any argument other than the four flags becomes the folder; when several are given, the last
    // one wins.
    if (a == "--files" && i + 1 < argc) o.files = std::stoi(argv[++i]);
    else if (a == "--pages" && i + 1 < argc) o.pages = std::stoi(argv[++i]);
    else if (a == "--image-kb" && i + 1 < argc) o.image_kb = std::stoi(argv[++i]);
    else if (a == "--photos" && i + 1 < argc) o.photos = std::stoi(argv[++i]);
    else o.folder = a;
  }
  const bool temp = o.folder.empty();
  if (temp) o.folder = fs::temp_directory_path() / fmt::format("quobel-bench-collect-{}", getpid());
  // Cleared first, so leftovers from an earlier run in the same folder cannot mix in.
  fs::remove_all(o.folder);
  const fs::path pdfs = o.folder / "pdfs";
  const fs::path out = o.folder / "out";
  fs::create_directories(pdfs);
  fs::create_directories(out);

  // A fixed seed, so the generated PDFs repeat from run to run.
  std::mt19937_64 rng(42);
  std::vector<std::string> names;
  uint64_t total = 0;
  for (int i = 0; i < o.files; ++i) {
    // Zero-padded numbers keep name order equal to number order up to 999 files.
    names.push_back((pdfs / fmt::format("scan {:03}.pdf", i + 1)).string());
    benchsupport::write_scan_pdf(names.back(), {o.pages, o.image_kb, false}, rng);
    total += fs::file_size(names.back());
  }
  std::printf("PDFs: %d files of %d pages, %.1f MB\n", o.files, o.pages, total / 1e6);

  // Runs in turns, the order rotating every round.
  constexpr int kRuns = 3;
  std::vector<Run> baselines, preserving, ourses;
  auto qpdf = [&](const std::string& output, bool preserve) {
    // The earlier output is removed, so the size printed later belongs to this run.
    fs::remove(output);
    return in_child([&] {
      std::vector<std::string> args{"qpdf"};
      if (preserve) args.push_back("--stream-data=preserve");
      args.insert(args.end(), {"--empty", "--pages"});
      args.insert(args.end(), names.begin(), names.end());
      args.push_back("--");
      args.push_back(output);
      std::vector<char*> argv;
      for (auto& s : args) argv.push_back(s.data());
      argv.push_back(nullptr);
      // The body replaces itself with qpdf; 127, the shell's code for a command that cannot be
      // run, is returned only when execvp fails.
      execvp("qpdf", argv.data());
      return 127;
    });
  };
  for (int r = 0; r < kRuns; ++r) {
    for (int k = 0; k < 3; ++k) {
      // The order rotates by round: round 0 runs qpdf, preserving, ours; round 1 runs preserving,
      // ours, qpdf; round 2 runs ours, qpdf, preserving. With three runs, each contender takes
      // each slot once.
      switch ((r + k) % 3) {
        case 0: baselines.push_back(qpdf((out / "qpdf.pdf").string(), false)); break;
        case 1: preserving.push_back(qpdf((out / "qpdf-preserve.pdf").string(), true)); break;
        default: ourses.push_back(in_child([&] { return collect(pdfs, true, (out / "ours").string()); }));
      }
    }
    // Each round adds one run to each list, so back() is always that round's run.
    if (!baselines.back().ok || !preserving.back().ok || !ourses.back().ok) {
      std::fprintf(stderr, "a run failed (qpdf %s, qpdf preserving %s, ours %s)\n",
                   baselines.back().ok ? "ok" : "failed", preserving.back().ok ? "ok" : "failed",
                   ourses.back().ok ? "ok" : "failed");
      return 1;
    }
  }
  const Run baseline = median(baselines), preserved = median(preserving), ours = median(ourses);
  std::printf("median of %d runs each, in turns\n", kRuns);
  std::printf("qpdf --empty --pages:                         %.2f s, peak %.1f MB, %.1f MB written\n", baseline.seconds,
              baseline.peak_kb / 1024.0, fs::file_size(out / "qpdf.pdf") / 1e6);
  std::printf("qpdf --stream-data=preserve --empty --pages:  %.2f s, peak %.1f MB, %.1f MB written\n",
              preserved.seconds, preserved.peak_kb / 1024.0, fs::file_size(out / "qpdf-preserve.pdf") / 1e6);
  std::printf("collect_pdf (duplex):                         %.2f s, peak %.1f MB, %.1f MB written\n", ours.seconds,
              ours.peak_kb / 1024.0, fs::file_size(out / "ours.pdf") / 1e6);
  std::printf("time ratio to qpdf: %s (target <= 1.5); to qpdf preserving streams: %s\n",
              benchsupport::turns_of(baselines, ourses).ratio_text().c_str(),
              benchsupport::turns_of(preserving, ourses).ratio_text().c_str());
  std::printf("peak memory ratio %.2f (to preserving: %.2f) (target <= 1.5)\n",
              static_cast<double>(ours.peak_kb) / baseline.peak_kb,
              static_cast<double>(ours.peak_kb) / preserved.peak_kb);
  // The PDFs are deleted before the photograph part; only their outputs in "out" remain.
  fs::remove_all(pdfs);

  // Photographs: the same JPEG under many names; a run of few and a run of many.
  const fs::path photos = o.folder / "photos";
  fs::create_directories(photos);
  {
    // Scoped, so the encoded photograph is released once its copies are written.
    const std::string jpeg = photo_jpeg();
    for (int i = 0; i < o.photos; ++i) {
      std::ofstream f(photos / fmt::format("IMG_{:04}.jpg", i + 1), std::ios::binary);
      f.write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
    }
    std::printf("photos: %d of 4000 x 3000, %.1f MB each\n", o.photos, jpeg.size() / 1e6);
  }
  // The small run uses a fifth of the photographs and at least one: 50 gives 10, and 3 gives 1.
  const int few = std::max(1, o.photos / 5);
  const fs::path few_photos = o.folder / "few-photos";
  fs::create_directories(few_photos);
  for (int i = 0; i < few; ++i)
    fs::copy_file(photos / fmt::format("IMG_{:04}.jpg", i + 1), few_photos / fmt::format("IMG_{:04}.jpg", i + 1));
  // Photographs are collected without duplex, first the few and then all of them.
  const Run small = in_child([&] { return collect(few_photos, false, (out / "few").string()); });
  const Run large = in_child([&] { return collect(photos, false, (out / "many").string()); });
  if (!small.ok || !large.ok) {
    std::fprintf(stderr, "a photo run failed\n");
    return 1;
  }
  // 4000 × 3000 pixels at 4 bytes each is 48,000,000 bytes, about 45.8 MB.
  const double working_set_mb = 4000.0 * 3000.0 * 4.0 / (1024.0 * 1024.0);
  std::printf("%d photos: %.2f s, peak %.1f MB; %d photos: %.2f s, peak %.1f MB\n", few, small.seconds,
              small.peak_kb / 1024.0, o.photos, large.seconds, large.peak_kb / 1024.0);
  // A peak ratio near 1 between many and few photographs shows that memory does not grow with
  // their number.
  std::printf(
      "one image's working set (RGBA) %.1f MB; peak ratio %d/%d photos %.2f (target about 1), peak / "
      "working set %.2f\n",
      working_set_mb, o.photos, few, static_cast<double>(large.peak_kb) / small.peak_kb,
      large.peak_kb / 1024.0 / working_set_mb);
  // A folder given on the command line keeps the photographs and outputs.
  if (temp) fs::remove_all(o.folder);
  return 0;
}
