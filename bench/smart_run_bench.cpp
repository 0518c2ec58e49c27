// The smart-batch recognition run against the zero-latency mock service (its own process):
//  1. a batch of N single-image pages (default 500) recognised by the run, against a bare libcurl
//     loop sending the same requests (per page: the balance query of its file and the page
//     request with the same headers and body). Each round prepares a fresh batch, then runs both
//     in turns. Prints the median time per page of each, the median ratio with its range (goal:
//     at most 1.3) and the peak extra memory of each.
//  2. the preflight of one two-page PDF of about 10 MB: the run's peak extra memory as a multiple
//     of the file's size (goal: below 3).
// Usage: bench_smart_run [PAGES] [PAGE_BYTES] [PDF_BYTES] [ROUNDS]   (default 500 65536 10000000 5)
#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "bench/mock_service_support.hpp"
#include "core/catalogue/migrations.hpp"
#include "core/project/file_kinds.hpp"
#include "core/project/project_paths.hpp"
#include "core/recognition/proxy_request.hpp"
#include "core/smart/batch_preparation.hpp"
#include "core/smart/run/batch_run.hpp"
#include "core/smart/smart_store.hpp"
#include "platform/http/curl_client.hpp"

extern char** environ;

namespace {

using mockbench::Clock;
using mockbench::Figures;
using mockbench::ignore_body;
using mockbench::in_child;
using mockbench::start_mock;
namespace fs = std::filesystem;

// The project's state for one process: nothing else touches it.
class BenchState final : public smart::run::RunState {
 public:
  // Keeps a reference to the database, so the Project that owns it must stay alive for as long as
  // this state is used.
  BenchState(fs::path root, catalogue::ProjectDatabase& database) : root_(std::move(root)), database_(database) {}
  common::Result<std::string> project_root() override { return root_.string(); }
  common::Status with_db(const std::function<common::Status(common::sql::Connection&)>& body) override {
    // Each body runs straight on the one connection, with no lock or transaction added here; only
    // this process's run uses it.
    return body(database_.conn());
  }
  // A pause is never requested, so the run goes through the whole batch, and clearing one does
  // nothing.
  common::Result<bool> pause_requested(std::string_view) override { return false; }
  common::Status clear_pause(std::string_view) override { return {}; }

 private:
  fs::path root_;
  catalogue::ProjectDatabase& database_;
};

// Each byte is the low eight bits of one generator draw, so a fixed seed gives the same bytes on
// every run.
std::string random_bytes(std::size_t n, std::mt19937& random) {
  std::string bytes(n, '\0');
  for (auto& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A two-page PDF of about `bytes`: each page carries half of it as an unused stream.
std::string big_pdf(std::size_t bytes, std::mt19937& random) {
  // Built in memory, recording each object's byte offset as it is appended, because the
  // cross-reference table at the end must give every object's first byte.
  std::string out = "%PDF-1.5\n";
  std::vector<std::size_t> offsets;
  // Objects are numbered 1, 2, … in the order they are added, and the references below (2 0 R, 5 0
  // R, …) rely on exactly that order.
  auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  // One random block serves both streams: with the default 10000000 bytes each stream holds
  // 5000000, and the small objects and table put the file just over that total.
  const std::string half = random_bytes(bytes / 2, random);
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>");
  object("<< /Type /Page /Parent 2 0 R /Resources << /XObject << /B 5 0 R >> >> >>");
  object("<< /Type /Page /Parent 2 0 R /Resources << /XObject << /B 6 0 R >> >> >>");
  // Objects 5 and 6: the form streams that the two pages name as /B in their resources.
  for (int i = 0; i < 2; ++i)
    object("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length " + std::to_string(half.size()) + " >>\nstream\n" +
           half + "\nendstream");
  // The table's own offset, written after startxref so a reader can find the table from the end of
  // the file.
  const std::size_t xref = out.size();
  // Entry 0 is the free head of the list; with six objects the subsection header reads "0 7".
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (auto o : offsets) {
    char line[32];
    // Each entry is exactly 20 bytes: a ten-digit zero-padded offset, generation 00000 and "n"
    // with its two-byte line end.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The database is optional so it can be emplaced once opened and reset, which closes it, before
// the folder is removed.
struct Project {
  fs::path root;
  std::optional<catalogue::ProjectDatabase> database;
  std::string batch_id;
};

// Any failure while making the folders, opening or migrating the database, or creating the batch
// ends the whole bench with status 1.
Project make_project(const fs::path& root, const std::vector<fs::path>& files) {
  Project p{root, std::nullopt, {}};
  fs::create_directories(root);
  if (auto st = project::ensure_project_folders(root); !st) std::exit(1);
  auto database = catalogue::open_project_database(project::database_file_path(root).string());
  if (!database || !catalogue::run_migrations(database->conn())) std::exit(1);
  p.database.emplace(std::move(*database));
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(f.string());
  // The section must match the one main builds the baseline's requests with, or the two sides
  // would send different bodies.
  auto batch = smart::create_batch_from_files(p.database->conn(), root, "3_Материалы", paths);
  if (!batch) {
    std::fprintf(stderr, "prepare: %s\n", batch.error().c_str());
    std::exit(1);
  }
  p.batch_id = batch->id;
  return p;
}

// The whole recognition of the batch runs inside in_child, which answers its Figures: the time and
// the peak extra memory used below.
Figures run_batch(Project& project) {
  return in_child([&] {
    platform::http::CurlClient client;
    mockbench::TokenSecrets secrets;
    recognition::ServiceSettings settings;
    std::size_t events = 0;
    // The first callback answers the same fixed string that main puts in each baseline request
    // body. The callback taking a duration does nothing, so whatever wait it stands for costs no
    // time.
    smart::run::RunServices services{client,
                                     secrets,
                                     settings,
                                     [] { return std::optional<std::string>("9001-5098-3CD2-4FB0"); },
                                     [](std::chrono::seconds) {},
                                     [&](const std::string&) { ++events; }};
    BenchState state(project.root, *project.database);
    auto result = smart::run::run_smart_batch_recognition(services, state, project.batch_id);
    if (!result) {
      std::fprintf(stderr, "run failed: %s\n", result.error().c_str());
      // _exit leaves at once, without running exit handlers or flushing streams.
      _exit(2);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments are positional and read without checks; only the number of rounds is raised to at
  // least 1.
  const int pages = argc > 1 ? std::atoi(argv[1]) : 500;
  const std::size_t page_bytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 65536;
  const std::size_t pdf_bytes = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 10000000;
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;

  pid_t mock_pid = 0;
  int mock_stdin = -1;
  // Starts the mock and answers its port; its pid and stdin descriptor are kept so it can be shut
  // down at the end.
  const int port = start_mock(mock_pid, mock_stdin);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // Points SCAN_GATEWAY_URL at the mock before any run starts.
  setenv("SCAN_GATEWAY_URL", base.c_str(), 1);
  // Global libcurl setup comes before any easy handle is made, on either side.
  curl_global_init(CURL_GLOBAL_DEFAULT);

  char dir_template[] = "/tmp/bench-smart-run-XXXXXX";
  const fs::path work = mkdtemp(dir_template);
  // Two generators with the same fixed seed, one for the PDF's bytes and one for the page images,
  // so both inputs repeat from run to run.
  std::mt19937 random(7);
  std::mt19937_64 rng(7);
  std::vector<fs::path> files;
  // The image files are written once and shared by the projects of every round.
  for (int i = 0; i < pages; ++i) {
    files.push_back(work / ("page" + std::to_string(i) + ".png"));
    benchsupport::write_file(files.back(), benchsupport::image_bytes(rng, page_bytes));
  }

  // Each round's batch is fresh: a run leaves its pages recognised. The baseline's requests are
  // those the run sends on that batch (keys included), built before either clock starts.
  const std::string section = "3_Материалы";
  // One page's request as the run sends it: its idempotency key and its serialised JSON body.
  struct Sent {
    std::string key, body;
  };
  std::optional<Project> images;
  std::vector<Sent> sent;
  // Drops the previous round's project (reset closes its database before its folder is removed)
  // and makes a new one from the same files. The baseline's requests are then rebuilt from this
  // batch's candidates, so their keys carry this round's candidate ids.
  auto prepare = [&](int round) {
    if (images) {
      const fs::path old = images->root;
      images.reset();
      fs::remove_all(old);
    }
    images.emplace(make_project(work / ("images-" + std::to_string(round)), files));
    sent.clear();
    auto candidates = smart::list_batch_candidates(images->database->conn(), images->batch_id);
    for (const auto& c : *candidates) {
      auto url = project::read_file_as_data_url(images->root / c.stored_path);
      // The key joins the candidate id with a fingerprint of the section and the data URL.
      std::string key = recognition::candidate_request_key(c.id, recognition::request_fingerprint(section, *url));
      std::string body = recognition::serialize_proxy_request(
          recognition::page_image_request(section, std::move(*url), key, "9001-5098-3CD2-4FB0"));
      sent.push_back({std::move(key), std::move(body)});
    }
  };
  // Per page, the balance request and then the proxy request, each on a new easy handle that is
  // cleaned up afterwards, so nothing carries over from one request to the next.
  auto baseline = [&] {
    return in_child([&] {
      const std::string proxy = base + "/api/proxy", balance = base + "/api/balance";
      for (const auto& request : sent) {
        for (int exchange = 0; exchange < 2; ++exchange) {
          CURL* h = curl_easy_init();
          curl_slist* headers = nullptr;
          headers = curl_slist_append(headers, "Authorization: Bearer bench-token");
          // Stops libcurl from using signals, as the run's client may be set up without them.
          curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
          curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ignore_body);
          if (exchange == 0) {
            curl_easy_setopt(h, CURLOPT_URL, balance.c_str());
          } else {
            headers = curl_slist_append(headers, ("Idempotency-Key: " + request.key).c_str());
            headers = curl_slist_append(headers, "Content-Type: application/json");
            // An empty Expect header stops libcurl from sending "Expect: 100-continue" on a large
            // POST and waiting for the interim reply.
            headers = curl_slist_append(headers, "Expect:");
            curl_easy_setopt(h, CURLOPT_URL, proxy.c_str());
            // libcurl reads the body from this pointer without copying it, which works because
            // sent outlives the transfer.
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
          }
          curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
          if (curl_easy_perform(h) != CURLE_OK) _exit(2);
          // The header list is freed only after the transfer, because libcurl uses it during
          // perform.
          curl_slist_free_all(headers);
          curl_easy_cleanup(h);
        }
      }
    });
  };
  std::vector<Figures> bare_figures, run_figures;
  // Runs the given number of rounds of prepare followed by both timed sides, keeping each side's
  // seconds for the medians and the ratio text.
  const benchsupport::Turns turns = benchsupport::in_turns(
      rounds, prepare,
      [&] {
        bare_figures.push_back(baseline());
        return bare_figures.back().seconds;
      },
      [&] {
        // Full Figures are kept for the memory medians; only the seconds go to in_turns.
        run_figures.push_back(run_batch(*images));
        return run_figures.back().seconds;
      });
  // Closes the last round's database before the PDF part; its folder goes with work at the end.
  images.reset();
  auto median_memory = [](const std::vector<Figures>& runs) {
    std::vector<double> kb;
    for (const auto& f : runs) kb.push_back(f.peak_extra_kb);
    return benchsupport::median_of(kb);
  };

  const fs::path pdf = work / "packet.pdf";
  benchsupport::write_file(pdf, big_pdf(pdf_bytes, random));
  // The file's size in KiB, the divisor of the memory multiple printed at the end.
  const double pdf_kb = static_cast<double>(fs::file_size(pdf)) / 1024.0;
  Project single = make_project(work / "pdf", {pdf});
  // The same run_batch as the image rounds, against the same mock, on a batch of this one file.
  Figures preflight = run_batch(single);

  // Closes the mock's stdin, sends SIGTERM, then waits for it so it does not stay behind as a
  // zombie.
  close(mock_stdin);
  kill(mock_pid, SIGTERM);
  waitpid(mock_pid, nullptr, 0);
  fs::remove_all(work);

  std::printf("pages: %d single-image files of %zu bytes, %d rounds in turns\n", pages, page_bytes, rounds);
  std::printf("bare libcurl loop: %.2f ms per page (median; peak extra %.0f KiB)\n",
              benchsupport::median_of(turns.baseline) * 1000 / pages, median_memory(bare_figures));
  std::printf("batch run: %.2f ms per page (median; peak extra %.0f KiB)\n",
              benchsupport::median_of(turns.subject) * 1000 / pages, median_memory(run_figures));
  std::printf("time ratio (run / bare loop): %s (goal at most 1.3)\n", turns.ratio_text().c_str());
  std::printf("memory ratio (run / bare loop): %.2f\n",
              median_memory(run_figures) / std::max(1.0, median_memory(bare_figures)));
  // For a file of about 9766 KiB and a peak of 25000 KiB, this prints 2.56 x the file.
  std::printf("PDF preflight of %.0f KiB: peak extra %.0f KiB = %.2f x the file\n", pdf_kb, preflight.peak_extra_kb,
              preflight.peak_extra_kb / pdf_kb);
  return 0;
}
