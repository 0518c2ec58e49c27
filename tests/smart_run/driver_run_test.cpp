// recognize_smart_batch and pause_smart_batch through quobel-driver against the mock service:
// the progress events as the driver prints them, the answer, and a pause asked before the run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/recognition/auth_token.hpp"
#include "tests/app/driver_process.hpp"
#include "tests/app/driver_session.hpp"
#include "tests/peers/mock_service.hpp"
#include "tests/smart_run/run_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// Fixture: each test gets a fresh temp home, a mock service whose proxy path answers success by
// default, and a two-image batch prepared through one driver run, whose id is kept for the test
// body.
class DriverRun : public ::testing::Test {
 protected:
  // The environment points the driver at the mock service and at a file-backed secret store under
  // the temp home; it is set before any driver process starts, so every child inherits it.
  void SetUp() override {
    ::setenv("SCAN_GATEWAY_URL", service.base_url().c_str(), 1);
    ::setenv("QUOBEL_SECRET_STORE", ("file:" + (home.path() / "token.bin").string()).c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    ::setenv("QUOBEL_DISK_SERIAL", "abc", 1);
    ::setenv("QUOBEL_WAIT_MS_PER_SECOND", "0", 1);
    // The token blob is written to the file named by QUOBEL_SECRET_STORE, so the driver finds its
    // credentials with no login step.
    testsupport::write_file(home.path() / "token.bin", recognition::token_to_blob("token-1"));
    // Any proxy request with no queued answer gets this reply; its English warning lets the tests
    // check how the warning reaches the progress events.
    service.set_default(mock::kProxyPath,
                        mock::proxy_success(R"({"document_number":"7","warnings":["no title page found"]})"));
    // png_bytes with different arguments gives two distinct images, which become two page
    // candidates.
    testsupport::write_file(home.path() / "a.png", runtest::png_bytes(1));
    testsupport::write_file(home.path() / "b.png", runtest::png_bytes(2));
    // prepare_smart_batch runs in its own driver process; its single output line is the answer,
    // and its value.id names the batch for every later command.
    auto run = call({R"({"cmd":"prepare_smart_batch","args":{"sectionId":"3_Материалы","filePaths":[")" +
                     (home.path() / "a.png").string() + R"(",")" + (home.path() / "b.png").string() + R"("]}})"});
    // An ASSERT here stops the test before a missing line could be parsed; the driver's stderr is
    // printed on failure.
    ASSERT_EQ(run.lines.size(), 1u) << run.err;
    batch = nlohmann::json::parse(run.lines[0])["value"]["id"];
  }
  void TearDown() override {
    // Environment variables are process-wide, so they are removed after each test to keep later
    // tests in the same binary unaffected.
    for (const char* name : {"SCAN_GATEWAY_URL", "QUOBEL_SECRET_STORE", "XDG_CONFIG_HOME", "QUOBEL_DISK_SERIAL",
                             "QUOBEL_WAIT_MS_PER_SECOND"})
      ::unsetenv(name);
  }
  // Joins the commands with newlines as the driver's stdin and runs one driver process over the
  // project in the temp home; each call is a separate process, so only the project and the mock
  // keep state between calls.
  drivertest::DriverRun call(const std::vector<std::string>& lines) {
    std::string input;
    for (const auto& l : lines) input += l + "\n";
    return drivertest::run_driver({"--project", (home.path() / "project").string()}, input, "120");
  }
  // A method rather than a constant because batch is only known once SetUp has run.
  std::string recognize() const { return R"({"cmd":"recognize_smart_batch","args":{"batchId":")" + batch + R"("}})"; }

  testsupport::TempDir home;
  mock::MockService service;
  std::string batch;
};

// Collects the status of each event line and skips answer lines, which have no "event" key; an
// event other than smart-progress fails the test but is still collected.
std::vector<std::string> statuses(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    auto v = nlohmann::json::parse(line);
    if (v.contains("event")) {
      EXPECT_EQ(v["event"], "smart-progress");
      out.push_back(v["payload"]["status"]);
    }
  }
  return out;
}

}  // namespace

// Each of the two pages gives a "recognising" then a "recognised" status, then one complete
// follows, and the command's answer is the last line.
TEST_F(DriverRun, TheRunReportsEveryPageAndAnswersItsSummary) {
  auto run = call({recognize()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(statuses(run.lines),
            (std::vector<std::string>{"Распознавание страницы 1 из 2", "Распознано 1 из 2",
                                      "Распознавание страницы 2 из 2", "Распознано 2 из 2", "complete"}));
  EXPECT_EQ(run.lines.back(),
            R"({"ok":true,"value":{"batch_id":")" + batch + R"(","paused":false,"recognized_count":2,"total":2}})");
  EXPECT_EQ(run.lines[1].rfind(
                R"({"event":"smart-progress","payload":{"batch_id":")" + batch + R"(","candidate":{"id":")", 0),
            0u)
      << run.lines[1];
  // The mock's English warning appears in the event in Russian.
  EXPECT_NE(run.lines[1].find(R"("warnings":["Не найден титульный лист"]})"), std::string::npos) << run.lines[1];
  // Two requests: one per page.
  EXPECT_EQ(service.requests(mock::kProxyPath).size(), 2u);

  // Every page is recognised now: the next run costs nothing.
  run = call({recognize()});
  // The second run reports each stored page as "already recognised" and sends no further proxy
  // request, so the count stays at 2.
  EXPECT_EQ(statuses(run.lines),
            (std::vector<std::string>{"Уже распознано 1 из 2", "Уже распознано 2 из 2", "complete"}));
  EXPECT_EQ(service.requests(mock::kProxyPath).size(), 2u);
}

TEST_F(DriverRun, APauseAskedBeforeTheRunStopsIt) {
  // Three commands in one driver process: a pause before the run, the run itself, and a pause with
  // no batchId.
  auto run = call({R"({"cmd":"pause_smart_batch","args":{"batchId":")" + batch + R"("}})", recognize(),
                   R"({"cmd":"pause_smart_batch","args":{}})"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 4u);
  // The pause answers null, yet it is kept: the run that follows stops at 0 of 2.
  EXPECT_EQ(run.lines[0], R"({"ok":true,"value":null})");
  EXPECT_EQ(run.lines[1],
            R"({"event":"smart-progress","payload":{"batch_id":")" + batch +
                R"(","current":0,"status":"Остановлено после 0 из 2: Разбор приостановлен пользователем","total":2}})");
  // The run still answers ok, with paused true and recognized_count 0 of total 2.
  EXPECT_EQ(run.lines[2],
            R"({"ok":true,"value":{"batch_id":")" + batch + R"(","paused":true,"recognized_count":0,"total":2}})");
  // A pause with empty args is refused as invalid args; only the message prefix is checked.
  EXPECT_EQ(run.lines[3].rfind(R"({"ok":false,"error":"invalid args `batchId` for command `pause_smart_batch`)", 0),
            0u);
  // No proxy request at all shows the stop came before the first page.
  EXPECT_TRUE(service.requests(mock::kProxyPath).empty());
}

TEST_F(DriverRun, ARateLimitedPageIsRetriedWithTheWaitsReported) {
  // One 429 is queued ahead of the default success, so only the first attempt of page 1 is
  // refused.
  service.enqueue(mock::kProxyPath, mock::gateway_error(429, "rate_limited", "Слишком много запросов"));
  auto run = call({recognize()});
  ASSERT_EQ(run.status, 0) << run.err;
  // Page 1 reports retry 1 of 3 with a 55-second wait; page 2 then reports a wait on the server
  // limit as well before it is recognised.
  EXPECT_EQ(statuses(run.lines),
            (std::vector<std::string>{"Распознавание страницы 1 из 2",
                                      "Сервер ограничил частоту запросов. Повтор через 55 сек. (1/3)",
                                      "Распознано 1 из 2", "Распознавание страницы 2 из 2",
                                      "Ожидание лимита сервера 55 сек.", "Распознано 2 из 2", "complete"}));
}

// A pause asked while a reply trickles (a byte every 200 ms: minutes for the whole of it) ends the
// exchange in flight, for a page as for the preflight of a whole PDF: the run answers as paused
// without waiting for the reply, and the batch stays resumable.
TEST_F(DriverRun, APauseEndsTheRequestInFlight) {
  // A two-page PDF in the materials section goes through the preflight, so the second case
  // exercises the preflight script rather than the page path.
  testsupport::write_file(home.path() / "two.pdf", runtest::pdf_bytes(2));
  // The reply is padded with 1000 bytes; at one byte per 200 ms that is at least 1000 × 0.2 s =
  // 200 s, well over the 60 s the test waits for the answer.
  mock::Answer trickle = mock::proxy_success(R"({"document_number":"7","warnings":[]})", std::string(1000, 'x'));
  trickle.trickle_ms = 200;
  // script names the mock script the trickling answer is queued on.
  struct Case {
    std::string_view script;
    std::vector<std::string> files;  // empty: the batch of the fixture
  } cases[] = {
      {mock::kProxyPath, {}},
      {mock::kPreflightScript, {(home.path() / "two.pdf").string()}},
  };
  for (const auto& c : cases) {
    // Clears what the previous case recorded, so its requests cannot satisfy the wait below.
    service.reset();
    service.enqueue(c.script, trickle);
    testsupport::TempDir io;
    // A long-lived driver process, unlike call, so commands can be sent while the run is still
    // going; stderr goes to a file in a per-case temp dir.
    drivertest::DriverSession driver(home.path() / "project", io / "err.txt");
    std::string id = batch;
    if (!c.files.empty()) {
      // The PDF case needs a batch of its own; the page case uses the fixture's batch.
      auto prepared = driver.call("prepare_smart_batch", {{"sectionId", "3_Материалы"}, {"filePaths", c.files}});
      ASSERT_TRUE(prepared["ok"].get<bool>()) << prepared;
      id = prepared["value"]["id"];
    }
    // send rather than call: the run's answer only comes when it ends, so the test goes on without
    // reading it.
    driver.send("recognize_smart_batch", {{"batchId", id}});
    // Preflight and page requests both go to kProxyPath; the loop blocks until the first of them
    // arrives, so the pause lands while the trickling reply is in flight, waiting up to 60 s for
    // each further request.
    for (std::size_t n = 1; service.requests(mock::kProxyPath).empty(); ++n)
      ASSERT_TRUE(service.wait_for_requests(n, std::chrono::seconds(60))) << c.script;
    driver.send("pause_smart_batch", {{"batchId", id}});
    // The first answer read is the run's, paused with 0 recognised, and it must come within 60 s
    // although the reply would take far longer.
    EXPECT_EQ(driver.answer(60000),
              (nlohmann::json{{"ok", true},
                              {"value", {{"batch_id", id}, {"paused", true}, {"recognized_count", 0}, {"total", 2}}}}))
        << c.script;
    // Then comes the pause's own answer, null.
    EXPECT_EQ(driver.answer(), (nlohmann::json{{"ok", true}, {"value", nullptr}}));
    auto read = driver.call("get_smart_batch", {{"batchId", id}});
    // After the pause the stored batch status is still recognizing.
    EXPECT_EQ(read["value"]["status"], "recognizing") << read;
    // Ends the session and expects exit status 0.
    EXPECT_EQ(driver.finish(), 0);
  }
}
