#pragma once
// The background export of the project's export.json and export.xlsx. One worker thread runs the
// jobs one after another, so two exports never write the same temporary files at once; a trigger
// that arrives while a job for the same project is waiting adds nothing, and one that arrives while
// it runs makes exactly one more run, which starts after the triggering change.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace app {

struct ExportJob {
  std::string project_root;   // copied from the state when triggered
  std::string database_path;  // the open database's file path, copied likewise
  bool operator==(const ExportJob&) const = default;
};

class ExportWorker {
 public:
  using Runner = std::function<void(const ExportJob&)>;

  explicit ExportWorker(Runner run);
  // Finishes the jobs already asked for, then stops the thread.
  ~ExportWorker();
  ExportWorker(const ExportWorker&) = delete;
  ExportWorker& operator=(const ExportWorker&) = delete;

  // Asks for one run of `job` after this moment. Throws only when the worker thread cannot be
  // started ("failed to spawn thread: …").
  void trigger(ExportJob job);
  // Returns once no job waits or runs.
  void wait_idle();
  // Jobs run so far (finished, failed or not).
  uint64_t runs() const;

 private:
  void loop();

  Runner run_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<ExportJob> pending_;
  bool running_ = false;
  bool stopping_ = false;
  uint64_t runs_ = 0;
  std::thread thread_;
};

// The real job: its own connection to the database, export.json then export.xlsx from one read of
// the catalogue (each failure ignored), then the connection is closed with its checkpoint.
void run_project_export(const ExportJob& job);

// The worker shared by everything in this process. It is never destroyed: jobs still running
// when the process ends are cut off, and each writer only ever replaces a whole file.
ExportWorker& process_export_worker();

}  // namespace app
