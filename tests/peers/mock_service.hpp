#pragma once
// A stand-in for the recognition service and the maker's web site on 127.0.0.1: it logs every
// request and answers from a script (status, raw body, content type, a delay before the headers,
// a body that stalls part-way, a body that trickles, a body padded to any size or without end, no
// answer at all). A repeated Idempotency-Key on /api/proxy gets
// the first successful answer again. Used in process by the tests and as the standalone program
// quobel-mock-service (see mock_main.cpp), whose /__mock/... routes reach the same controls.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace mock {

inline constexpr std::string_view kProxyPath = "/api/proxy";
inline constexpr std::string_view kBalancePath = "/api/balance";
inline constexpr std::string_view kVersionPath = "/checkversion";
// Not a route: the script for the PDF preflight, i.e. requests to /api/proxy whose body has
// "input_kind":"document_pdf_preflight". They are logged under /api/proxy like every request
// there. Without a script of its own the preflight answers one document of the pages it was told.
inline constexpr std::string_view kPreflightScript = "/api/proxy#preflight";

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  int delay_ms = 0;      // before the status and headers go out
  int stall_after = -1;  // bytes of the body sent before it stalls; -1 sends it whole
  int stall_ms = 0;      // how long it stalls; 0 stalls until the mock stops
  bool hang = false;     // never answers (until the mock stops)
  // Spaces sent before the body (the JSON still reads); -1 sends spaces without end.
  long long pad_bytes = 0;
  int trickle_ms = 0;  // the body goes out one byte, then one more after every this many ms
};

struct LoggedRequest {
  std::string method;
  std::string path;
  std::string query;  // without "?"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool replayed = false;  // answered from the idempotency memory
  // The first header of that name (case-insensitive); none when absent.
  std::optional<std::string> header(std::string_view name) const;
};

// Ready-made answers.
Answer json_answer(int status, std::string body);
// A 2xx proxy reply whose llm_response carries `metadata` (raw JSON text, or "" for none),
// and optionally raw_response and error.
Answer proxy_success(std::string metadata_json, std::optional<std::string> raw_response = std::nullopt,
                     std::optional<std::string> error = std::nullopt);
Answer gateway_error(int status, std::string code, std::string message);
Answer balance_answer(long long balance);
// A 2xx preflight reply: the service's analysis of a whole PDF (`analysis` is raw JSON text).
Answer preflight_answer(std::string analysis_json);

// Reads one answer from its JSON form (the keys of Answer); none when it does not read.
std::optional<Answer> answer_from_json(std::string_view json);
// Scripts in the form of the /__mock/script body, one object or an array of them:
// {"path":P,"answers":[ANSWER...],"default":ANSWER}. False when the text does not read.
class MockService;
bool apply_scripts(MockService& service, std::string_view json);
std::string log_to_json(const std::vector<LoggedRequest>& log);

class MockService {
 public:
  // Binds 127.0.0.1 on a free port (or `port`) and serves at once. `log_bodies` false keeps only
  // each body's size (benchmarks).
  explicit MockService(bool log_bodies = true, int port = 0, bool control_routes = false);
  ~MockService();
  MockService(const MockService&) = delete;
  MockService& operator=(const MockService&) = delete;

  int port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:PORT"

  // Answers for `path`, taken in order; once they are used up, the path's default answers.
  void enqueue(std::string_view path, Answer answer);
  void set_default(std::string_view path, Answer answer);
  // Forgets the script, the log and the idempotency memory; ends stalls and hangs.
  void reset();

  std::vector<LoggedRequest> requests() const;
  std::vector<LoggedRequest> requests(std::string_view path) const;
  // Waits until `count` requests have arrived (a condition, not a pause); false after `limit`.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace mock
