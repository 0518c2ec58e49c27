/*
 * Runs export jobs one at a time on a thread that trigger starts on first use. trigger queues a
 * job unless an equal one already waits; loop takes jobs off the front, runs them with the mutex
 * released, and counts each run. wait_idle and the destructor block on idle_ until nothing waits
 * or runs; the destructor then sets stopping_ and joins.
 */
#include "app/export_worker.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

namespace app {

ExportWorker::ExportWorker(Runner run) : run_(std::move(run)) {}

ExportWorker::~ExportWorker() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [&] { return pending_.empty() && !running_; });
  stopping_ = true;
  wake_.notify_all();
  lock.unlock();
  if (thread_.joinable()) thread_.join();
}

void ExportWorker::trigger(ExportJob job) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { loop(); });
    } catch (const std::system_error& e) {
      throw std::runtime_error(fmt::format("failed to spawn thread: {}", e.what()));
    }
  }
  // A job not yet started reads the catalogue after this trigger anyway.
  if (std::find(pending_.begin(), pending_.end(), job) != pending_.end()) return;
  pending_.push_back(std::move(job));
  wake_.notify_one();
}

void ExportWorker::wait_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [&] { return pending_.empty() && !running_; });
}

uint64_t ExportWorker::runs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return runs_;
}

void ExportWorker::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
    // The wait ends with an empty queue only once stopping_ is set, so jobs still queued at stop
    // are all run before the thread returns.
    if (pending_.empty()) return;
    ExportJob job = std::move(pending_.front());
    pending_.pop_front();
    running_ = true;
    lock.unlock();
    // Nothing may leave the thread: an export that fails in any way is simply not written.
    try {
      run_(job);
    } catch (...) {
    }
    lock.lock();
    running_ = false;
    ++runs_;
    if (pending_.empty()) idle_.notify_all();
  }
}

ExportWorker& process_export_worker() {
  static ExportWorker* worker = new ExportWorker(run_project_export);
  return *worker;
}

}  // namespace app
