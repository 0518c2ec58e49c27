#include "common/side_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(SideWorker, JobsRunOffTheOwnerInTheOrderHanded) {
  common::SideWorker worker;
  std::vector<int> order;
  std::thread::id ran_on;
  for (int i = 0; i < 5; ++i) {
    // Each start waits for the job before it: `order` is never written by two jobs at once.
    worker.start([&, i] {
      order.push_back(i);
      ran_on = std::this_thread::get_id();
    });
  }
  worker.wait();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_NE(ran_on, std::this_thread::get_id());
  worker.wait();  // nothing out: at once
}

TEST(SideWorker, WaitReturnsOnlyOnceTheJobAndItsCapturesAreGone) {
  common::SideWorker worker;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto held = std::make_shared<int>(7);
  std::atomic<bool> ended{false};
  worker.start([released, held, &ended] {
    released.wait();
    ended = true;
  });
  EXPECT_EQ(held.use_count(), 2);
  release.set_value();
  worker.wait();
  EXPECT_TRUE(ended);
  EXPECT_EQ(held.use_count(), 1);
}

TEST(SideWorker, AThrownErrorReachesTheOwnerAndTheWorkerGoesOn) {
  common::SideWorker worker;
  worker.start([] { throw std::runtime_error("job failed"); });
  EXPECT_THROW(worker.wait(), std::runtime_error);
  worker.wait();  // told once
  bool ran = false;
  worker.start([&] { ran = true; });
  worker.wait();
  EXPECT_TRUE(ran);
}

TEST(SideWorker, LeavingTheScopeWaitsForTheJobInHand) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> ended{false};
  std::thread releaser;
  {
    common::SideWorker worker;
    worker.start([released, &ended] {
      released.wait();
      ended = true;
    });
    // Released only from another thread, so the scope's end finds the job still waiting.
    releaser = std::thread([&] { release.set_value(); });
  }
  EXPECT_TRUE(ended);
  releaser.join();

  // A worker never handed a job starts no thread and ends at once.
  common::SideWorker idle;
}

}  // namespace
