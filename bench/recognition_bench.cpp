// 200 page requests of a 1 MB scan each against the zero-latency mock service (its own process),
// sent by the recognition client's run over a document's pages (recognize_pages: request keys,
// bodies, exchanges, reply reading) and by a bare libcurl loop posting the same bytes (the same
// headers and bodies, keys included but for the page position's third digit past 99). The two run
// in turns, round after round; prints the median time per request of each, the median ratio with
// its range, and the client's peak extra memory, beyond the pages handed to it, as a multiple of
// one page's encoded body.
// Usage: bench_recognition [REQUESTS] [SCAN_BYTES] [ROUNDS]   (default 200 1048576 7)
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "bench/bench_support.hpp"
#include "bench/mock_service_support.hpp"
#include "common/base64.hpp"
#include "core/project/file_kinds.hpp"
#include "core/recognition/document_recognition.hpp"
#include "core/recognition/proxy_exchange.hpp"
#include "core/recognition/proxy_request.hpp"
#include "platform/http/curl_client.hpp"

extern char** environ;

namespace {

using mockbench::Clock;
using mockbench::Figures;
using mockbench::ignore_body;
using mockbench::in_child;
using mockbench::start_mock;

constexpr std::string_view kSection = "3_Материалы";
constexpr std::string_view kWorkplace = "9001-5098-3CD2-4FB0";

// The key of the i-th request; positions stay below 100, so every key has the same length and the
// bare loop can write each into its one body in place.
std::string request_key(int i, uint64_t fingerprint) {
  return recognition::document_page_request_key("DOC-000001", static_cast<uint32_t>(i % 99 + 1), fingerprint);
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::size_t scan_bytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : (1u << 20);
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;

  pid_t mock_pid = 0;
  int mock_stdin = -1;
  const int port = start_mock(mock_pid, mock_stdin);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  setenv("SCAN_GATEWAY_URL", base.c_str(), 1);
  curl_global_init(CURL_GLOBAL_DEFAULT);

  std::string scan(scan_bytes, '\0');
  std::mt19937 random(7);
  for (auto& c : scan) c = static_cast<char>(random());
  scan.replace(0, 8, "\x89PNG\r\n\x1a\n", 8);
  const std::string data_url = "data:image/png;base64," + common::base64_encode(scan);
  scan.clear();
  scan.shrink_to_fit();
  const std::string section(kSection);
  recognition::ServiceSettings settings;

  // The bare loop's body, built once: the client's body with the first key. Each request gets its
  // own key written over it in place, in the body and in the header, as the client sends them.
  const uint64_t fingerprint = recognition::request_fingerprint(section, data_url);
  const std::string first_key = request_key(0, fingerprint);
  std::string body = recognition::serialize_proxy_request(
      recognition::page_image_request(section, data_url, first_key, std::string(kWorkplace)));
  const std::size_t key_at = body.rfind(first_key);

  auto baseline = [&] {
    return in_child([&] {
      const std::string url = base + "/api/proxy";
      for (int i = 0; i < requests; ++i) {
        const std::string key = request_key(i, fingerprint);
        body.replace(key_at, key.size(), key);
        CURL* h = curl_easy_init();
        curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, "Authorization: Bearer bench-token");
        headers = curl_slist_append(headers, ("Idempotency-Key: " + key).c_str());
        headers = curl_slist_append(headers, "Content-Type: application/json");
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ignore_body);
        if (curl_easy_perform(h) != CURLE_OK) _exit(2);
        curl_slist_free_all(headers);
        curl_easy_cleanup(h);
      }
    });
  };
  // The real call of the command's flow: recognize_pages over the pages of one document, each
  // page's data URL a buffer with the room a page read from its file has (as read_page_data_urls
  // hands them in). Reading them is the command's earlier step and the benchmark's own work: it
  // is left off the clock, and the memory they hold is not counted as the client's.
  auto client_run = [&] {
    return in_child(
        [&] {
          std::vector<std::string> pages(static_cast<std::size_t>(requests));
          for (auto& page : pages) {
            page.reserve(data_url.size() + project::kDataUrlSpare);
            page = data_url;
          }
          return pages;
        },
        [&](std::vector<std::string>& pages) {
          platform::http::CurlClient client;
          mockbench::TokenSecrets secrets;
          const recognition::RecognitionServices services{client, secrets, settings,
                                                          [] { return std::optional<std::string>(kWorkplace); }};
          recognition::DocumentToRecognize target;
          target.document.id = "DOC-000001";
          target.section_id = section;
          auto recognized = recognition::recognize_pages(services, target, std::move(pages));
          if (!recognized) {
            std::fprintf(stderr, "recognition failed: %s\n", recognized.error().c_str());
            _exit(2);
          }
        });
  };

  std::vector<Figures> bare_figures, client_figures;
  const benchsupport::Turns turns = benchsupport::in_turns(
      rounds,
      [&] {
        bare_figures.push_back(baseline());
        return bare_figures.back().seconds;
      },
      [&] {
        client_figures.push_back(client_run());
        return client_figures.back().seconds;
      });

  close(mock_stdin);
  kill(mock_pid, SIGTERM);
  waitpid(mock_pid, nullptr, 0);

  auto median_memory = [](const std::vector<Figures>& runs) {
    std::vector<double> kb;
    for (const auto& f : runs) kb.push_back(f.peak_extra_kb);
    return benchsupport::median_of(kb);
  };
  const double body_kb = static_cast<double>(body.size()) / 1024.0;
  std::printf("requests: %d of a %zu-byte scan (body %.0f KiB), %d rounds in turns\n", requests, scan_bytes, body_kb,
              rounds);
  std::printf("bare libcurl loop: %.2f ms per request (median)\n",
              benchsupport::median_of(turns.baseline) * 1000 / requests);
  std::printf("recognition client: %.2f ms per request (median)\n",
              benchsupport::median_of(turns.subject) * 1000 / requests);
  std::printf("time ratio (client / bare loop): %s (goal at most 1.2)\n", turns.ratio_text().c_str());
  std::printf(
      "client peak extra memory (pages handed in left out): %.0f KiB = %.2f x one encoded body (bare loop: "
      "%.2f x)\n",
      median_memory(client_figures), median_memory(client_figures) / body_kb, median_memory(bare_figures) / body_kb);
  return 0;
}
