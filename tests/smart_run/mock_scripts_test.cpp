// The mock service's scripts for a smart import, as the window's end-to-end tests use them: the
// preflight answered apart from the pages, scripts from a file at start, and the defaults that
// let an unscripted run go through.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/http/curl_client.hpp"
#include "tests/smart_run/run_fixture.hpp"
#include "tests/support/build_paths.hpp"

// Passed to posix_spawn so the child gets the current environment, QUOBEL_MOCK_SCRIPT included.
extern char** environ;

namespace {

using runtest::RunTest;

// Uses RunTest's in-process prepare, run, statuses and service.
class MockScripts : public RunTest {};

}  // namespace

TEST_F(MockScripts, ThePreflightHasAScriptOfItsOwnAndAnswersOneDocumentUnscripted) {
  // The page answers carry no metadata; the first PDF relies on the mock's unscripted preflight
  // answer.
  service.set_default(mock::kProxyPath, mock::proxy_success(R"({"warnings":[]})"));
  prepare({file("a.pdf", runtest::pdf_bytes(3))});
  auto result = run("SB-000001");
  ASSERT_TRUE(result) << result.error();
  // statuses()[1] is the preflight's verdict, which follows the "analysing" status; unscripted,
  // the file counts as a single document.
  EXPECT_EQ(statuses()[1], "Файл определен как единый документ");
  // One request, the preflight alone: a single document needs no page requests.
  EXPECT_EQ(service.requests(mock::kProxyPath).size(), 1u);

  // The preflight has its own script path, the proxy path with a "#preflight" suffix, queued apart
  // from the page default; the balance path gets a default answer of its own.
  ASSERT_TRUE(mock::apply_scripts(
      service,
      R"([{"path":"/api/proxy#preflight","answers":[{"status":200,"body":"{\"ok\":true,\"scan_request_id\":1,\"balance\":1,\"llm_response\":{\"success\":true,\"metadata\":{\"classification\":\"multi_document_packet\",\"confidence\":0.9,\"page_count\":3}}}"}]},)"
      R"({"path":"/api/balance","default":{"status":200,"body":"{\"ok\":true,\"balance\":3}"}}])"));
  prepare({file("b.pdf", runtest::pdf_bytes(3))});
  result = run("SB-000002");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(statuses()[1], "Файл определен как пакет документов");
  EXPECT_EQ(result->recognized_count, 3u);
  // The pages took the page answers, not the preflight's.
  EXPECT_EQ(service.requests(mock::kProxyPath).size(), 5u);

  // A script with no path and text that is not JSON are both refused.
  EXPECT_FALSE(mock::apply_scripts(service, R"({"answers":[]})"));
  EXPECT_FALSE(mock::apply_scripts(service, "nonsense"));
}

// Runs the mock as its own program to check that the script file named by QUOBEL_MOCK_SCRIPT is
// applied at start.
TEST(MockProgramScripts, ScriptsFromTheFileNamedByTheEnvironmentApplyAtStart) {
  testsupport::TempDir dir;
  const auto script = dir.path() / "script.json";
  testsupport::write_file(script,
                          R"({"path":"/api/balance","answers":[{"status":200,"body":"{\"ok\":true,\"balance\":0}"}]})");
  ::setenv("QUOBEL_MOCK_SCRIPT", script.c_str(), 1);
  const std::string program = (testsupport::binary_dir() / "bin/quobel-mock-service").string();
  // in feeds the child's stdin and out carries its stdout; the file actions close the ends the
  // child does not use.
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::unsetenv("QUOBEL_MOCK_SCRIPT");
  close(in[0]);
  close(out[1]);
  std::string port;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') port.push_back(c);
  close(out[0]);

  platform::http::CurlClient client;
  common::http::Request r;
  r.method = "GET";
  r.url = "http://127.0.0.1:" + port + "/api/balance";
  r.limits.total = std::chrono::seconds(10);
  // Two identical requests: the scripted answer is used once, then the balance path falls back to
  // a reply with balance 100.
  auto first = client.exchange(r);
  auto second = client.exchange(r);
  // The waitpid below relies on the child ending once its stdin is closed.
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, R"({"ok":true,"balance":0})");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, R"({"ok":true,"balance":100})");
}
