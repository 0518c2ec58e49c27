// The mock service as its own program (for end-to-end tests of the window and benchmarks): it
// prints its port, takes a script through /__mock/script and shows its log at /__mock/log.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/http/curl_client.hpp"
#include "tests/support/build_paths.hpp"

// Declared here so the child is spawned with the test's own environment.
extern char** environ;

namespace {

// Starts the mock program with its stdin and stdout on pipes, and reads the first output line as
// the port. The destructor closes stdin, which ends the program, and then reaps it.
struct MockProgram {
  MockProgram() {
    const std::string program = (testsupport::binary_dir() / "bin/quobel-mock-service").string();
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child closes its copy of the stdin pipe's write end. Otherwise that copy would keep the
    // pipe open, and the parent's close in the destructor would never bring end of input.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. Once out[1] is closed, the read loop sees end of file if
    // the child dies before printing its port, instead of blocking.
    close(in[0]);
    close(out[1]);
    stdin_fd = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    base = "http://127.0.0.1:" + line;
  }
  ~MockProgram() {
    close(stdin_fd);  // the program ends with its standard input
    int status = 0;
    waitpid(pid, &status, 0);
  }
  pid_t pid = 0;
  int stdin_fd = -1;
  std::string base;
};

// Each call uses a fresh client, the same Idempotency-Key and a 10 s overall limit.
common::http::Outcome send(const std::string& method, const std::string& url, const std::string& body = {}) {
  platform::http::CurlClient client;
  common::http::Request r;
  r.method = method;
  r.url = url;
  r.body = body;
  r.headers = {{"Idempotency-Key", "k-1"}};
  r.limits.total = std::chrono::seconds(10);
  return client.exchange(r);
}

}  // namespace

// The script is consumed in order, one answer per request. Once it is used up, the mock falls back
// to its default 200.
TEST(MockProgram, ScriptedAndLogged) {
  MockProgram mock;
  auto scripted = send("POST", mock.base + "/__mock/script",
                       R"({"path":"/api/proxy","answers":[{"status":429,"body":"{\"ok\":false}"}]})");
  ASSERT_TRUE(scripted);
  EXPECT_EQ(scripted->status, 200);

  auto first = send("POST", mock.base + "/api/proxy", "{\"a\":1}");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 429);
  auto second = send("POST", mock.base + "/api/proxy", "{\"a\":1}");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);  // the script is used up: the default answer

  auto log = send("GET", mock.base + "/__mock/log");
  ASSERT_TRUE(log);
  auto entries = nlohmann::json::parse(log->body);
  // Only the two /api/proxy posts are logged. The script, log and reset calls to /__mock paths do
  // not count.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["path"], "/api/proxy");
  EXPECT_EQ(entries[0]["body"], "{\"a\":1}");

  ASSERT_TRUE(send("POST", mock.base + "/__mock/reset"));
  // After the reset, the log reads as an empty JSON array.
  EXPECT_EQ(nlohmann::json::parse(send("GET", mock.base + "/__mock/log")->body).size(), 0u);
}
