// The background export worker: jobs never overlap, a burst of triggers coalesces into one more
// run that starts after the last trigger, and nothing a job throws leaves its thread.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/export_worker.hpp"

namespace {

using app::ExportJob;

// A runner that blocks each run until the test opens the gate, and records what it saw.
struct GatedRunner {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int started = 0;
  int in_flight = 0;
  int max_in_flight = 0;
  std::atomic<int> change{0};         // the "catalogue": bumped by each simulated change
  std::vector<int> seen;              // the change each run read
  std::vector<std::string> projects;  // the project of each run

  void run(const ExportJob& job) {
    std::unique_lock<std::mutex> lock(m);
    ++started;
    ++in_flight;
    max_in_flight = std::max(max_in_flight, in_flight);
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    seen.push_back(change.load());
    projects.push_back(job.project_root);
    --in_flight;
  }
  void wait_started(int n) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return started >= n; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(m);
    open = true;
    cv.notify_all();
  }
};

TEST(ExportWorker, BurstDuringARunMakesExactlyOneMoreRunThatSeesTheLastChange) {
  GatedRunner runner;
  app::ExportWorker worker([&](const ExportJob& j) { runner.run(j); });
  const ExportJob job{"/p", "/p/database/velbase.db"};

  worker.trigger(job);
  runner.wait_started(1);
  for (int i = 1; i <= 20; ++i) {
    runner.change = i;
    worker.trigger(job);
  }
  runner.release();
  worker.wait_idle();

  EXPECT_EQ(worker.runs(), 2u);
  EXPECT_EQ(runner.max_in_flight, 1);
  ASSERT_EQ(runner.seen.size(), 2u);
  EXPECT_EQ(runner.seen.back(), 20);
}

TEST(ExportWorker, EveryTriggerIsFollowedByARunThatStartsAfterIt) {
  // Unblocked runs: whatever the timing, the last run starts after the last trigger.
  std::atomic<int> change{0};
  std::vector<int> seen;
  app::ExportWorker worker([&](const ExportJob&) { seen.push_back(change.load()); });
  for (int i = 1; i <= 50; ++i) {
    change = i;
    worker.trigger({"/p", "/p/db"});
  }
  worker.wait_idle();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 50);
  EXPECT_LE(worker.runs(), 50u);
}

TEST(ExportWorker, JobsOfDifferentProjectsAreNotMerged) {
  GatedRunner runner;
  app::ExportWorker worker([&](const ExportJob& j) { runner.run(j); });
  worker.trigger({"/a", "/a/db"});
  runner.wait_started(1);
  worker.trigger({"/b", "/b/db"});
  worker.trigger({"/a", "/a/db"});
  worker.trigger({"/b", "/b/db"});
  runner.release();
  worker.wait_idle();
  EXPECT_EQ(runner.projects, (std::vector<std::string>{"/a", "/b", "/a"}));
  EXPECT_EQ(runner.max_in_flight, 1);
}

TEST(ExportWorker, AJobThatThrowsDoesNotEndTheWorker) {
  int calls = 0;
  app::ExportWorker worker([&](const ExportJob&) {
    ++calls;
    if (calls == 1) throw std::runtime_error("boom");
    if (calls == 2) throw 42;
  });
  for (int i = 0; i < 3; ++i) {
    worker.trigger({"/p", "/p/db"});
    worker.wait_idle();
  }
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(worker.runs(), 3u);
}

}  // namespace
