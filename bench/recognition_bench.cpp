// 200 page requests of a 1 MB scan each against the zero-latency mock service (its own process),
// sent by the recognition client (request key, body, exchange, reply reading) and by a bare libcurl
// loop posting the same bytes. Prints the time per request of each and their ratio, and the
// client's peak extra memory as a multiple of one page's encoded body.
// Usage: bench_recognition [REQUESTS] [SCAN_BYTES]   (default 200 1048576)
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

#include "common/base64.hpp"
#include "core/recognition/proxy_exchange.hpp"
#include "core/recognition/proxy_request.hpp"
#include "platform/http/curl_client.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
  return 0;
}

// Starts quobel-mock-service beside this program; answers its port.
int start_mock(pid_t& pid, int& stdin_fd) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = 0;
  std::string program = std::string(self).substr(0, std::string(self).rfind('/')) + "/quobel-mock-service";
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {program.data(), const_cast<char*>("--no-body-log"), nullptr};
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  stdin_fd = in[1];
  char buf[32] = {};
  ssize_t got = read(out[0], buf, sizeof buf - 1);
  close(out[0]);
  if (got <= 0) std::exit(1);
  return std::atoi(buf);
}

struct Figures {
  double seconds = 0;
  double peak_extra_kb = 0;
};

// Runs `work` in a child process so that its peak memory is its own; the child writes its figures
// through a pipe.
template <class F>
Figures in_child(F work) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const long before = status_kb("VmRSS:");
    auto start = Clock::now();
    work();
    Figures f;
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.peak_extra_kb = static_cast<double>(status_kb("VmHWM:") - before);
    if (write(fds[1], &f, sizeof f) != sizeof f) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Figures f;
  if (read(fds[0], &f, sizeof f) != sizeof f) std::exit(1);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return f;
}

std::size_t ignore_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::size_t scan_bytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : (1u << 20);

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
  const std::string section = "3_Материалы";
  recognition::ServiceSettings settings;

  // The same body for the baseline, built once: a bare loop has nothing to compute.
  const std::string body = recognition::serialize_proxy_request(recognition::page_image_request(
      section, data_url, recognition::document_page_request_key("DOC-000001", 1, recognition::request_fingerprint(section, data_url)),
      "9001-5098-3CD2-4FB0"));

  Figures baseline = in_child([&] {
    const std::string url = base + "/api/proxy";
    for (int i = 0; i < requests; ++i) {
      CURL* h = curl_easy_init();
      curl_slist* headers = nullptr;
      headers = curl_slist_append(headers, "Authorization: Bearer bench-token");
      headers = curl_slist_append(headers, "Idempotency-Key: bench");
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

  Figures ours = in_child([&] {
    platform::CurlClient client;
    for (int i = 0; i < requests; ++i) {
      const uint64_t h = recognition::request_fingerprint(section, data_url);
      auto request = recognition::page_image_request(
          section, data_url, recognition::document_page_request_key("DOC-000001", static_cast<uint32_t>(i % 999 + 1), h),
          "9001-5098-3CD2-4FB0");
      auto reply = recognition::post_proxy_request(client, settings, "bench-token", request);
      if (!reply) {
        std::fprintf(stderr, "request failed: %s\n", reply.error().c_str());
        _exit(2);
      }
    }
  });

  close(mock_stdin);
  kill(mock_pid, SIGTERM);
  waitpid(mock_pid, nullptr, 0);

  const double body_kb = static_cast<double>(body.size()) / 1024.0;
  std::printf("requests: %d of a %zu-byte scan (body %.0f KiB)\n", requests, scan_bytes, body_kb);
  std::printf("bare libcurl loop: %.2f ms per request\n", baseline.seconds * 1000 / requests);
  std::printf("recognition client: %.2f ms per request\n", ours.seconds * 1000 / requests);
  std::printf("time ratio (client / bare loop): %.2f\n", ours.seconds / baseline.seconds);
  std::printf("client peak extra memory: %.0f KiB = %.2f x one encoded body (bare loop: %.2f x)\n", ours.peak_extra_kb,
              ours.peak_extra_kb / body_kb, baseline.peak_extra_kb / body_kb);
  return 0;
}
