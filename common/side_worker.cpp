/*
 * Runs one job at a time on a single thread through a mutex-guarded slot: start() fills job_ and
 * sets pending_, loop() runs the job with the lock released, then clears pending_ and keeps what
 * it threw for wait() to rethrow.
 */
#include "common/side_worker.hpp"

#include <system_error>
#include <utility>

namespace common {

SideWorker::~SideWorker() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    // Stopping is set only once no job is pending, since loop() returns as soon as it wakes with
    // no job.
    changed_.wait(lock, [&] { return !pending_; });
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SideWorker::start(std::function<void()> job) {
  // A failure of the previous job is rethrown here, and then this job is never handed over.
  wait();
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { loop(); });
    } catch (const std::system_error&) {
      // Without a thread the job runs on the caller's stack, and what it throws reaches the caller
      // of start() directly.
      job();
      return;
    }
  }
  {
    std::lock_guard lock(mutex_);
    job_ = std::move(job);
    pending_ = true;
  }
  changed_.notify_all();
}

void SideWorker::wait() {
  std::exception_ptr thrown;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !pending_; });
    thrown = std::exchange(thrown_, nullptr);
  }
  if (thrown) std::rethrow_exception(thrown);
}

void SideWorker::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return pending_ || stopping_; });
    if (!pending_) return;
    std::function<void()> job = std::move(job_);
    job_ = nullptr;
    lock.unlock();
    std::exception_ptr thrown;
    try {
      job();
    } catch (...) {
      thrown = std::current_exception();
    }
    // The job's captures go before its end is told, so nothing of it is left once wait() returns.
    job = nullptr;
    lock.lock();
    thrown_ = thrown;
    pending_ = false;
    changed_.notify_all();
  }
}

}  // namespace common
