#pragma once
// One thread beside its owner, for work that can go on while the owner does its own: the owner
// hands it a job, goes on, and takes the job's end with wait().
// One job at a time. The thread starts with the first job (a run of one step never starts one),
// and the destructor waits for a job still running and joins the thread, so no job outlives the
// owner's scope or what it refers to there.
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace common {

class SideWorker {
 public:
  SideWorker() = default;
  ~SideWorker();
  SideWorker(const SideWorker&) = delete;
  SideWorker& operator=(const SideWorker&) = delete;

  // Hands `job` over; one handed before is waited for first. Where no thread can be started the
  // job runs here and now.
  void start(std::function<void()> job);
  // Until the job handed last has ended; rethrows what it threw. At once when none is out.
  void wait();

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool pending_ = false;  // handed over and not yet ended
  bool stopping_ = false;
  std::exception_ptr thrown_;
  std::thread thread_;
};

}  // namespace common
