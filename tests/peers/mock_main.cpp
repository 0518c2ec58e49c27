// quobel-mock-service: the mock recognition service as a program of its own, for end-to-end tests
// of the window and for benchmarks. Prints its port on the first line of standard output, then
// serves until standard input ends or it is terminated.
//
//   quobel-mock-service [--port N] [--no-body-log]
//
// Control routes: POST /__mock/script {"path":"/api/proxy","answers":[ANSWER...],"default":ANSWER}
// (or an array of such objects) where ANSWER has the keys status, body, content_type, delay_ms,
// stall_after, stall_ms, hang, pad_bytes (spaces before the body; -1: spaces without end),
// trickle_ms (one byte of the body per that many ms); GET /__mock/log (every request: method, path, query, headers,
// body); POST /__mock/reset. QUOBEL_MOCK_SCRIPT=FILE applies the scripts in FILE (the same JSON)
// before the port is printed.
//
// Scripts for a smart import ("answers" are taken once each, in order, then "default" for good):
//  - a page: path "/api/proxy", body {"ok":true,"scan_request_id":1,"balance":10,
//    "llm_response":{"success":true,"metadata":{...page fields...,"warnings":[]}}};
//    unscripted pages answer metadata {"warnings":[]}.
//  - the PDF preflight: path "/api/proxy#preflight" (requests to /api/proxy with input_kind
//    "document_pdf_preflight"; logged under /api/proxy), the same body with "metadata" holding
//    {"classification":"multi_document_packet","confidence":0.9,"page_count":N,"warnings":[],
//    "reason_codes":[]}; unscripted it answers "single_document" with confidence 0.95, empty
//    metadata and the page count the request gave.
//  - a rate limit once: path "/api/proxy", answers [{"status":429,"body":
//    "{\"ok\":false,\"error\":{\"code\":\"rate_limited\",\"message\":\"Слишком много запросов\"}}"}].
//  - a balance too low: path "/api/balance", default {"status":200,"body":"{\"ok\":true,\"balance\":0}"}.
//  - a slow page (time to ask for a pause): an answer with "delay_ms", or one that trickles.
// A repeated Idempotency-Key gets the first 2xx answer of that key again, as the service does.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/peers/mock_service.hpp"

int main(int argc, char** argv) {
  int port = 0;
  bool log_bodies = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = std::stoi(argv[++i]);
    } else if (arg == "--no-body-log") {
      log_bodies = false;
    } else {
      std::cerr << "usage: quobel-mock-service [--port N] [--no-body-log]\n";
      return 2;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  try {
    mock::MockService service(log_bodies, port, /*control_routes=*/true);
    if (const char* file = std::getenv("QUOBEL_MOCK_SCRIPT"); file && *file) {
      std::ifstream in(file, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      if (!in || !mock::apply_scripts(service, text.str())) {
        std::cerr << "quobel-mock-service: cannot apply the scripts of " << file << "\n";
        return 1;
      }
    }
    std::printf("%d\n", service.port());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
  } catch (const std::exception& e) {
    std::cerr << "quobel-mock-service: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
