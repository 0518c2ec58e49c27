// 200 page requests of a 1 MB scan each against the zero-latency mock service (its own process),
// sent by the recognition client (request key, body, exchange, reply reading) and by a bare libcurl
// loop posting the same bytes (the same headers and bodies, keys included). The two run in turns,
// round after round; prints the median time per request of each, the median ratio with its range,
// and the client's peak extra memory as a multiple of one page's encoded body.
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
  // As recognize_pages does for each page: the key from the page's data URL, then the request
  // sent with the URL as its body's buffer. Each page's URL is a fresh buffer with the room a page
  // read from its file has; making it is the benchmark's own work and is left off the clock.
  auto client_run = [&] {
    return in_child([&] {
      platform::http::CurlClient client;
      double busy = 0;
      for (int i = 0; i < requests; ++i) {
        std::string page;
        page.reserve(data_url.size() + project::kDataUrlSpare);
        page = data_url;
        const auto start = Clock::now();
        const uint64_t h = recognition::request_fingerprint(section, page);
        auto reply = recognition::post_proxy_request(
            client, settings, "bench-token",
            recognition::page_image_request(section, std::move(page), request_key(i, h), std::string(kWorkplace)));
        busy += std::chrono::duration<double>(Clock::now() - start).count();
        if (!reply) {
          std::fprintf(stderr, "request failed: %s\n", reply.error().c_str());
          _exit(2);
        }
      }
      return busy;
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
  std::printf("client peak extra memory: %.0f KiB = %.2f x one encoded body (bare loop: %.2f x)\n",
              median_memory(client_figures), median_memory(client_figures) / body_kb,
              median_memory(bare_figures) / body_kb);
  return 0;
}
