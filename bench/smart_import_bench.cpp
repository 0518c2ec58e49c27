// Smart import at scale: preparing a batch of a 300-page scanned PDF (about 100 MB) and 1,000
// images, against copying the same bytes with cp (the two in turns, the median of seven rounds);
// then composing and filing its candidates (the PDF split as the recognition run splits it, three pages per document),
// against the plain import of the same files. Prints times, the ratios, how long the filing held the database, and the
// peak memory of the process.
//   bench_smart_import [images] [pdf pages]   (defaults 1000 and 300; all in a fresh temp folder)
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands.hpp"
#include "app/export_worker.hpp"
#include "bench/bench_support.hpp"
#include "core/catalogue/migrations.hpp"
#include "core/project/project_paths.hpp"
#include "core/records/recognition.hpp"
#include "core/smart/batch_confirmation.hpp"
#include "core/smart/batch_preparation.hpp"
#include "core/smart/document_drafts.hpp"
#include "core/smart/smart_recognition_store.hpp"
#include "core/smart/smart_split.hpp"
#include "core/smart/smart_store.hpp"
#include "core/smart/supply_drafts.hpp"
#include "tests/support/pdf_builder.hpp"

namespace fs = std::filesystem;
using benchsupport::Clock;
using benchsupport::run_cp;
using benchsupport::seconds_since;
using benchsupport::write_file;

namespace {

constexpr size_t kImageBytes = 200 * 1024;
constexpr size_t kPdfBytes = 100 * 1024 * 1024;
constexpr int kPrepareRounds = 7;

// A scan-like PDF: every page carries an equal share of `total` bytes of drawing.
std::string scanned_pdf(int pages, size_t total) {
  testpdf::Builder b;
  auto layout = testpdf::colour_pages(b, pages);
  std::string drawing;
  const size_t per_page = total / static_cast<size_t>(pages);
  drawing.reserve(per_page);
  while (drawing.size() < per_page) drawing += "0 0 m 10 10 l S\n";
  for (int c : layout.content_objects) b.objects[c] = testpdf::stream_body(drawing);
  return b.build().bytes;
}

double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

template <class T>
T must(common::Result<T> r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", what, r.error().c_str());
    std::exit(1);
  }
  return std::move(*r);
}

void must(const common::Status& st, const char* what) {
  if (!st) {
    std::fprintf(stderr, "%s: %s\n", what, st.error().c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int images = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const int pdf_pages = argc > 2 ? std::max(2, std::atoi(argv[2])) : 300;
  std::string pattern = (fs::temp_directory_path() / "quobel-bench-smart-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path work = pattern;

  std::mt19937_64 rng(7);
  const fs::path src = work / "src";
  fs::create_directories(src);
  std::vector<std::string> sources;
  size_t total_bytes = 0;
  {
    const std::string pdf = scanned_pdf(pdf_pages, kPdfBytes);
    write_file(src / "scan.pdf", pdf);
    total_bytes += pdf.size();
    sources.push_back((src / "scan.pdf").string());
  }
  for (int i = 0; i < images; ++i) {
    const fs::path file = src / ("Скан " + std::to_string(i) + ".png");
    const std::string bytes = benchsupport::image_bytes(rng, kImageBytes);
    write_file(file, bytes);
    total_bytes += bytes.size();
    sources.push_back(file.string());
  }

  // The preparation against cp of the same bytes, in turns, each round into fresh folders (a fresh
  // project for the preparation); a first cp warms the page cache for both sides. The last round's
  // batch goes on to the steps after.
  {
    const fs::path warm = work / "cp-warm";
    fs::create_directories(warm);
    if (!run_cp(sources, warm)) return 1;
    fs::remove_all(warm);
  }
  const std::string section = "3_Материалы";
  fs::path project;
  std::optional<catalogue::ProjectDatabase> database;
  records::SmartBatch batch;
  const auto turns = benchsupport::in_turns(
      kPrepareRounds,
      [&](int round) {
        database.reset();
        if (!project.empty()) fs::remove_all(project);
        project = work / ("project-" + std::to_string(round));
        must(project::ensure_project_folders(project), "folders");
        database.emplace(must(catalogue::open_project_database(project::database_file_path(project).string()), "open"));
        must(catalogue::run_migrations(database->conn()), "migrations");
      },
      [&] {
        const fs::path target = work / "cp";
        fs::create_directories(target);
        auto start = Clock::now();
        if (!run_cp(sources, target)) std::exit(1);
        const double seconds = seconds_since(start);
        fs::remove_all(target);
        return seconds;
      },
      [&] {
        auto start = Clock::now();
        batch = must(smart::create_batch_from_files(database->conn(), project, section, sources), "prepare");
        return seconds_since(start);
      });
  auto& conn = database->conn();
  const double prepare_peak = peak_mb();
  std::printf(
      "prepare: %d-page PDF + %d images, %.1f MB: %.3f s; cp: %.3f s (medians); ratio %s (goal at most 1.4); "
      "peak %.0f MB\n",
      pdf_pages, images, static_cast<double>(total_bytes) / 1e6, benchsupport::median_of(turns.subject),
      benchsupport::median_of(turns.baseline), turns.ratio_text().c_str(), prepare_peak);

  // What the recognition run leaves: the packet split into page files, every page recognised.
  must(smart::split_batch_pdf_pages(conn, project, section, batch.id, 0), "split");
  auto candidates = must(smart::list_batch_candidates(conn, batch.id), "candidates");
  int n = 0;
  for (const auto& c : candidates) {
    records::PageRecognition r;
    const bool title = c.source_file_index > 0 || (c.source_page_num - 1) % 3 == 0;
    r.page_role = title ? "title" : "continuation";
    if (title) {
      r.document_type = "Сертификат";
      r.document_number = std::to_string(++n);
      r.material_name = "Бетон B" + std::to_string(n % 20);
      r.confidence = 0.9;
    }
    must(smart::save_candidate_recognition(conn, c.id, r), "recognition");
  }

  auto start = Clock::now();
  must(smart::compose_document_drafts(conn, batch.id), "compose documents");
  must(smart::compose_supply_drafts(conn, batch.id), "compose supplies");
  const double compose_seconds = seconds_since(start);
  start = Clock::now();
  auto filed = must(smart::confirm_batch(conn, project, batch.id), "confirm");
  const double confirm_seconds = seconds_since(start);  // the command holds the database this long

  // The plain import of the same files, through its command.
  app::ExportWorker exports{[](const app::ExportJob&) {}};
  app::Commands commands{[](const std::string&, const std::string&) {}, exports};
  const fs::path plain = work / "plain";
  bool ok = false;
  commands.invoke("init_project", nlohmann::json{{"rootPath", plain.string()}}.dump(),
                  [&](common::Result<std::string> r) { ok = static_cast<bool>(r); });
  commands.wait_idle();
  if (!ok) return 1;
  start = Clock::now();
  commands.invoke("import_files",
                  nlohmann::json{{"sectionId", section}, {"filePaths", sources}, {"intent", "inbox"}}.dump(),
                  [&](common::Result<std::string> r) { ok = static_cast<bool>(r); });
  const double import_seconds = seconds_since(start);
  if (!ok) return 1;
  commands.wait_idle();

  std::printf("compose: %zu candidates: %.3f s\n", candidates.size(), compose_seconds);
  std::printf(
      "confirm: %zu documents in %zu groups: %.3f s (database held throughout); plain import: %.3f s; "
      "ratio %.2f (goal at most 1.5)\n",
      filed.confirmed_document_ids.size(), filed.confirmed_group_ids.size(), confirm_seconds, import_seconds,
      confirm_seconds / import_seconds);
  std::printf("peak memory: %.0f MB\n", peak_mb());
  fs::remove_all(work);
  return 0;
}
