// Importing 1,000 files (200 KB images and 2 MB PDFs, alternating) through the import_files
// command, against copying the same bytes with cp, and with cp followed by a sync of the copies
// and their folder (a durable copy); the two run in turns, round after round. And listing the
// pages of a 1,000-page PDF stored as one page row, against copying that PDF with cp.
//   bench_import [files]   (default 1000; everything lives in a fresh temp folder, removed afterwards)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands.hpp"
#include "app/export_worker.hpp"
#include "bench/bench_support.hpp"
#include "core/catalogue/migrations.hpp"
#include "core/project/project_paths.hpp"
#include "tests/support/pdf_builder.hpp"

namespace fs = std::filesystem;
using benchsupport::Clock;
using benchsupport::run_cp;
using benchsupport::seconds_since;
using benchsupport::write_file;

namespace {

constexpr size_t kImageBytes = 200 * 1024;
constexpr size_t kPdfBytes = 2 * 1024 * 1024;
constexpr int kRounds = 5;

// Three pages; the first carries a drawing long enough to make the file about 2 MB.
std::string pdf_bytes(int pages, size_t padding) {
  testpdf::Builder b;
  auto layout = testpdf::colour_pages(b, pages);
  if (padding > 0) {
    std::string drawing;
    drawing.reserve(padding);
    while (drawing.size() < padding) drawing += "0 0 m 10 10 l S\n";
    b.objects[layout.content_objects.front()] = testpdf::stream_body(drawing);
  }
  return b.build().bytes;
}

// `sync` of the files and the folder: their data and entries on the disk (fsync of each).
bool run_sync(const std::vector<std::string>& files, const fs::path& folder) {
  std::vector<std::string> args{"sync"};
  args.insert(args.end(), files.begin(), files.end());
  args.push_back(folder.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "sync", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct CopyTimes {
  double cp = -1, sync = -1;  // seconds; the sync just after the cp
};

// cp of the files into a fresh folder, then sync of the copies; the folder is removed afterwards.
CopyTimes time_cp_sync(const fs::path& target, const std::vector<std::string>& sources) {
  CopyTimes t;
  fs::create_directories(target);
  auto start = Clock::now();
  if (!run_cp(sources, target)) {
    std::fprintf(stderr, "cp failed\n");
    return t;
  }
  t.cp = seconds_since(start);
  std::vector<std::string> copies;
  for (const auto& s : sources) copies.push_back((target / fs::path(s).filename()).string());
  start = Clock::now();
  if (!run_sync(copies, target)) {
    std::fprintf(stderr, "sync failed\n");
    return t;
  }
  t.sync = seconds_since(start);
  fs::remove_all(target);
  return t;
}

// Best of the rounds: cp of the files into a fresh folder.
double time_cp(const fs::path& work, const std::vector<std::string>& sources) {
  double best = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path target = work / ("cp-" + std::to_string(round));
    fs::create_directories(target);
    auto start = Clock::now();
    if (!run_cp(sources, target)) {
      std::fprintf(stderr, "cp failed\n");
      return -1;
    }
    best = std::min(best, seconds_since(start));
    fs::remove_all(target);
  }
  return best;
}

struct Call {
  app::Commands& commands;
  std::string operator()(std::string_view name, const nlohmann::json& args, bool* ok = nullptr) {
    std::string out;
    bool fine = false;
    commands.invoke(name, args.dump(), [&](common::Result<std::string> r) {
      fine = static_cast<bool>(r);
      out = r ? *r : r.error();
    });
    if (ok) *ok = fine;
    if (!fine) std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(), out.c_str());
    return out;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000;
  std::string pattern = (fs::temp_directory_path() / "quobel-bench-import-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path work = pattern;

  // Sources.
  std::mt19937_64 rng(42);
  const fs::path src = work / "src";
  fs::create_directories(src);
  const std::string pdf = pdf_bytes(3, kPdfBytes);
  std::vector<std::string> sources;
  size_t total_bytes = 0;
  for (int i = 0; i < files; ++i) {
    const bool is_pdf = i % 2 == 1;
    const fs::path file = src / ((is_pdf ? "Паспорт " : "Скан ") + std::to_string(i) + (is_pdf ? ".pdf" : ".png"));
    const std::string bytes = is_pdf ? pdf : benchsupport::image_bytes(rng, kImageBytes);
    write_file(file, bytes);
    total_bytes += bytes.size();
    sources.push_back(file.string());
  }

  app::ExportWorker exports{[](const app::ExportJob&) {}};  // the export is not what is measured
  app::Commands commands{[](const std::string&, const std::string&) {}, exports};
  Call call{commands};

  // Warm the page cache the same way for both sides.
  if (time_cp_sync(work / "cp-warm", sources).sync < 0) return 1;

  // In turns: each round copies with cp (then syncs the copies) and imports into a fresh project,
  // the order swapped every round.
  std::vector<double> cp_seconds, cp_sync_seconds, import_seconds;
  bool ok = false;
  auto copy = [&](int round) {
    const CopyTimes t = time_cp_sync(work / ("cp-" + std::to_string(round)), sources);
    if (t.sync < 0) std::exit(1);
    cp_seconds.push_back(t.cp);
    cp_sync_seconds.push_back(t.cp + t.sync);
  };
  auto import = [&](int round) {
    const fs::path project = work / ("project-" + std::to_string(round));
    call("init_project", {{"rootPath", project.string()}}, &ok);
    commands.wait_idle();
    if (!ok) std::exit(1);
    auto start = Clock::now();
    const std::string answer =
        call("import_files", {{"sectionId", "3_Материалы"}, {"filePaths", sources}, {"intent", "inbox"}}, &ok);
    import_seconds.push_back(seconds_since(start));
    if (std::getenv("BENCH_VERBOSE")) std::fprintf(stderr, "round %d: %.3f s\n", round, import_seconds.back());
    if (!ok || nlohmann::json::parse(answer).size() != sources.size()) {
      std::fprintf(stderr, "import answered %zu bytes\n", answer.size());
      std::exit(1);
    }
    commands.wait_idle();
    if (round + 1 < kRounds) fs::remove_all(project);
  };
  for (int round = 0; round < kRounds; ++round) {
    if (round % 2 == 0) {
      copy(round);
      import(round);
    } else {
      import(round);
      copy(round);
    }
  }
  const benchsupport::Turns to_cp{cp_seconds, import_seconds}, to_cp_sync{cp_sync_seconds, import_seconds};
  std::printf("import_files: %d files, %.1f MB: %.3f s; cp: %.3f s; cp + sync: %.3f s (medians)\n", files,
              static_cast<double>(total_bytes) / 1e6, benchsupport::median_of(import_seconds),
              benchsupport::median_of(cp_seconds), benchsupport::median_of(cp_sync_seconds));
  std::printf("ratio to cp: %s; to cp + sync: %s (goal: at most 1.3)\n", to_cp.ratio_text().c_str(),
              to_cp_sync.ratio_text().c_str());

  // get_document_pages of a 1,000-page PDF held by one page row.
  const fs::path project = work / ("project-" + std::to_string(kRounds - 1));
  const fs::path big = project / "3_Материалы/_Входящие/thousand.pdf";
  write_file(big, pdf_bytes(1000, 0));
  {
    auto database = catalogue::open_project_database(project::database_file_path(project).string());
    if (!database) return 1;
    auto done = database->conn().exec(
        "INSERT INTO documents (id, status, page_count) VALUES ('DOC-900000', 'pending', 1);"
        "INSERT INTO document_pages (id, document_id, page_num, filename, stored_path, is_pdf) VALUES "
        "('DOC-900000-p01', 'DOC-900000', 1, 'thousand.pdf', '3_Материалы/_Входящие/thousand.pdf', 1)");
    if (!done) return 1;
  }
  const double cp_pages = time_cp(work, {big.string()});
  double ours_pages = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    const std::string answer = call("get_document_pages", {{"docId", "DOC-900000"}}, &ok);
    ours_pages = std::min(ours_pages, seconds_since(start));
    if (!ok || nlohmann::json::parse(answer).size() != 1000) return 1;
  }
  std::printf("get_document_pages: 1000-page PDF of %.1f MB: %.4f s; cp: %.4f s; ratio %.2f\n",
              static_cast<double>(fs::file_size(big)) / 1e6, ours_pages, cp_pages, ours_pages / cp_pages);

  commands.wait_idle();
  fs::remove_all(work);
  return 0;
}
