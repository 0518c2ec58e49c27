/*
 * Sets up smart-batch recognition runs against the mock service. RunTest stores a token and
 * answers every proxy request with one fixed page, while TestState stands in for the shared run
 * state behind a single simulated lock. run() hands the run a RunServices whose sleeper and event
 * sink only record what they get, each first checking that TestState holds no lock. After the run
 * it checks that no lock was taken inside another. parsed() and statuses() read the recorded
 * events back for assertions.
 */
#pragma once
// A migrated project, the mock service, a token store in memory, a sleeper in virtual time and
// the shared state the run reaches through one lock at a time. Events and waits are recorded;
// every event and every wait checks that no lock is held at that moment.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/smart/batch_preparation.hpp"
#include "core/smart/run/batch_run.hpp"
#include "core/smart/run/run_context.hpp"
#include "core/smart/smart_store.hpp"
#include "tests/recognition/service_fixture.hpp"
#include "tests/support/pdf_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace runtest {

inline constexpr std::string_view kMaterials = "3_Материалы";

// A file that reads as a PNG by its signature; `variant` makes files differ in content.
inline std::string png_bytes(int variant = 0) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + "page image " + std::to_string(variant);
}

// Builds a real PDF with `pages` coloured pages, so later checks can tell which page a file shows
// by its colour.
inline std::string pdf_bytes(int pages) {
  testpdf::Builder b;
  testpdf::colour_pages(b, pages);
  return b.build().bytes;
}

// Every override holds a Hold for its whole body, so a state call made from inside another, for
// example from a with_db body, is counted in nested.
class TestState final : public smart::run::RunState {
 public:
  explicit TestState(testsupport::TempProject& project) : project_(project) {}

  common::Result<std::string> project_root() override {
    Hold h(*this);
    return project_.root().string();
  }
  common::Status with_db(const std::function<common::Status(common::sql::Connection&)>& body) override {
    Hold h(*this);
    // Setting db_gone makes every database access fail with this text while the project itself
    // stays open.
    if (db_gone) return common::fail(std::string("DB not initialized"));
    return body(project_.conn());
  }
  common::Result<bool> pause_requested(std::string_view batch_id) override {
    Hold h(*this);
    // Counting the reads lets a test see how often the run polls for a pause.
    ++pause_reads;
    // This is true only for a pause on this very batch; a pause stored for another batch id reads
    // as false.
    return paused && *paused == batch_id;
  }
  common::Status clear_pause(std::string_view batch_id) override {
    Hold h(*this);
    // Only a matching pause is cleared, and success is returned either way, so clearing twice or
    // for another batch is not an error.
    if (paused && *paused == batch_id) paused.reset();
    return {};
  }
  bool held() const { return held_; }

  std::optional<std::string> paused;
  bool db_gone = false;
  int pause_reads = 0;
  int nested = 0;  // a lock taken while another was held

 private:
  // The destructor sets held_ to false outright, so once an inner Hold ends the outer one reads as
  // not held; nested is what records the overlap.
  struct Hold {
    explicit Hold(TestState& s) : s(s) {
      if (s.held_) ++s.nested;
      s.held_ = true;
    }
    ~Hold() { s.held_ = false; }
    TestState& s;
  };
  testsupport::TempProject& project_;
  bool held_ = false;
};

class RunTest : public recognition_test::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    store_token("token-1");
    // Any proxy request a test did not enqueue an answer for gets kPage.
    service.set_default(mock::kProxyPath, mock::proxy_success(kPage));
  }

  // Page metadata as the service sends it.
  static constexpr const char* kPage =
      R"({"page_role":"title","document_type":"паспорт качества","document_number":"П-7","confidence":0.9,"warnings":["No title page found","свой"]})";

  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    auto path = inbox.path() / name;
    testsupport::write_file(path, bytes);
    return path;
  }
  records::SmartBatch prepare(const std::vector<std::filesystem::path>& files,
                              std::string section = std::string(kMaterials)) {
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f.string());
    auto batch = smart::create_batch_from_files(project.conn(), project.root(), section, paths);
    // A preparation failure becomes an exception, so the test stops at once with the store's
    // message.
    if (!batch) throw std::runtime_error(batch.error());
    return *batch;
  }
  std::vector<records::SmartPageCandidate> candidates(const std::string& batch_id) {
    auto list = smart::list_batch_candidates(project.conn(), batch_id);
    if (!list) throw std::runtime_error(list.error());
    return *list;
  }
  std::string status_of(const std::string& batch_id) {
    auto batch = smart::get_batch(project.conn(), batch_id);
    // This gives "?" both when the lookup fails and when no batch with that id exists.
    return batch && *batch ? (*batch)->status : "?";
  }

  smart::run::RunServices services() {
    // The workplace lambda reads the member at call time, so a test may change it between runs;
    // the sleeper only records seconds, so waits cost no real time.
    return smart::run::RunServices{client,
                                   secrets,
                                   settings,
                                   [this] { return workplace; },
                                   [this](std::chrono::seconds s) {
                                     EXPECT_FALSE(state.held()) << "slept with a lock held";
                                     waits.push_back(s.count());
                                   },
                                   [this](const std::string& payload) {
                                     EXPECT_FALSE(state.held()) << "event sent with a lock held";
                                     events.push_back(payload);
                                     // on_event runs after the payload is recorded, so a test can
                                     // act in the middle of a run.
                                     if (on_event) on_event(payload);
                                   }};
  }
  common::Result<records::SmartBatchRecognitionResult> run(const std::string& batch_id) {
    // Clearing before each run keeps a second run's records apart from the first's.
    events.clear();
    waits.clear();
    auto s = services();
    auto result = smart::run::run_smart_batch_recognition(s, state, batch_id);
    // nested is never reset, so this check covers every run of the test so far.
    EXPECT_EQ(state.nested, 0) << "two locks held at once";
    return result;
  }
  // The events parsed, for checks of single keys.
  std::vector<nlohmann::json> parsed() const {
    std::vector<nlohmann::json> out;
    for (const auto& e : events) out.push_back(nlohmann::json::parse(e));
    return out;
  }
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    // at() throws if an event has no status key.
    for (const auto& e : parsed()) out.push_back(e.at("status"));
    return out;
  }

  testsupport::TempProject project;
  testsupport::TempDir inbox;
  TestState state{project};
  std::optional<std::string> workplace = std::string("AAAA-BBBB-CCCC-DDDD");
  std::vector<std::string> events;
  std::vector<long> waits;
  std::function<void(const std::string&)> on_event;
};

}  // namespace runtest
