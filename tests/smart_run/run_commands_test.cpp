// The two commands on the real command layer while a run waits for the service: the pause and
// other commands answer at once, the pause ends the request held by the service, the run's
// events go out with no lock held, and a listener that calls back into the program finds the
// database free.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "app/commands.hpp"
#include "app/export_worker.hpp"
#include "app/state.hpp"
#include "common/command/guarded.hpp"
#include "core/recognition/auth_token.hpp"
#include "tests/peers/mock_service.hpp"
#include "tests/smart_run/run_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using nlohmann::json;

class RunCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SCAN_GATEWAY_URL", service.base_url().c_str(), 1);
    ::setenv("QUOBEL_SECRET_STORE", ("file:" + (dir.path() / "token.bin").string()).c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    ::setenv("QUOBEL_WAIT_MS_PER_SECOND", "0", 1);
    testsupport::write_file(dir.path() / "token.bin", recognition::token_to_blob("token-1"));
    commands = std::make_unique<app::Commands>(
        [this](const std::string& name, const std::string& payload) {
          const int held = common::command::locks_held_here();
          std::string database = "not tried";
          if (held == 0) {
            auto lock = commands->state().db.lock();
            database = !lock ? lock.error() : (**lock ? "open" : "none");
          }
          std::lock_guard lock(mutex);
          heard.push_back({name, payload, held, database});
        },
        exports);
    ASSERT_TRUE(call("init_project", json{{"rootPath", (dir.path() / "project").string()}}));
  }
  void TearDown() override {
    commands.reset();
    for (const char* name : {"SCAN_GATEWAY_URL", "QUOBEL_SECRET_STORE", "XDG_CONFIG_HOME", "QUOBEL_WAIT_MS_PER_SECOND"})
      ::unsetenv(name);
  }
  app::Reply call(std::string_view name, const json& args) {
    app::Reply reply = common::fail("no answer");
    commands->invoke(name, args.dump(), [&](app::Reply r) { reply = std::move(r); });
    return reply;
  }

  struct Heard {
    std::string name;
    std::string payload;
    int locks_held;
    std::string database;
  };
  mock::MockService service;
  testsupport::TempDir dir;
  app::ExportWorker exports{[](const app::ExportJob&) {}};
  std::unique_ptr<app::Commands> commands;
  std::mutex mutex;
  std::condition_variable answered_cv;
  std::vector<Heard> heard;
};

}  // namespace

TEST_F(RunCommands, APauseAndOtherCommandsAnswerWhileAPageWaitsForTheService) {
  testsupport::write_file(dir.path() / "a.png", runtest::png_bytes(1));
  testsupport::write_file(dir.path() / "b.png", runtest::png_bytes(2));
  auto prepared = call("prepare_smart_batch",
                       json{{"sectionId", "3_Материалы"},
                            {"filePaths", {(dir.path() / "a.png").string(), (dir.path() / "b.png").string()}}});
  ASSERT_TRUE(prepared) << prepared.error();
  const std::string batch = json::parse(*prepared)["id"];

  mock::Answer hang;
  hang.hang = true;
  service.enqueue(mock::kProxyPath, hang);

  std::optional<app::Reply> result;
  commands->invoke("recognize_smart_batch", json{{"batchId", batch}}.dump(), [&](app::Reply r) {
    std::lock_guard lock(mutex);
    result = std::move(r);
    answered_cv.notify_all();
  });
  // The first page's request has reached the service, which holds it.
  ASSERT_TRUE(service.wait_for_requests(2));  // the balance query, then the page
  auto listed = call("get_smart_batch", json{{"batchId", batch}});
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(json::parse(*listed)["status"], "recognizing");
  {
    std::lock_guard lock(mutex);
    EXPECT_FALSE(result);
  }

  // Answered before invoke returns, while the run still waits; the pause then ends the held
  // request and the run answers as paused.
  std::optional<app::Reply> paused;
  commands->invoke("pause_smart_batch", json{{"batchId", batch}}.dump(), [&](app::Reply r) { paused = std::move(r); });
  ASSERT_TRUE(paused);
  EXPECT_EQ(**paused, "null");
  {
    std::unique_lock lock(mutex);
    answered_cv.wait(lock, [&] { return result.has_value(); });
  }
  commands->wait_idle();
  ASSERT_TRUE(*result) << result->error();
  EXPECT_EQ(json::parse(**result)["paused"], true);
  EXPECT_EQ(json::parse(**result)["recognized_count"], 0);

  // The pause is used up: the next run goes on with every page.
  service.reset();
  std::optional<app::Reply> second;
  commands->invoke("recognize_smart_batch", json{{"batchId", batch}}.dump(), [&](app::Reply r) {
    std::lock_guard lock(mutex);
    second = std::move(r);
  });
  commands->wait_idle();
  ASSERT_TRUE(second && *second) << (second ? second->error() : "no answer");
  EXPECT_EQ(json::parse(**second)["paused"], false);
  EXPECT_EQ(json::parse(**second)["recognized_count"], 2);

  std::lock_guard lock(mutex);
  ASSERT_FALSE(heard.empty());
  for (const auto& h : heard) {
    EXPECT_EQ(h.name, "smart-progress");
    EXPECT_EQ(h.locks_held, 0) << h.payload;
    EXPECT_EQ(h.database, "open") << h.payload;
  }
  EXPECT_EQ(common::command::nested_locks_taken(), 0u);
}
