// quobel-mock-service: the mock recognition service as a program of its own, for end-to-end tests
// of the window and for benchmarks. Prints its port on the first line of standard output, then
// serves until standard input ends or it is terminated.
//
//   quobel-mock-service [--port N] [--no-body-log]
//
// Control routes: POST /__mock/script {"path":"/api/proxy","answers":[ANSWER...],"default":ANSWER}
// where ANSWER has the keys status, body, content_type, delay_ms, stall_after, stall_ms, hang;
// GET /__mock/log (every request: method, path, query, headers, body); POST /__mock/reset.
#include <csignal>
#include <cstdio>
#include <iostream>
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
