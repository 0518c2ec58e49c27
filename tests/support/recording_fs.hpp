#pragma once
// A file system that logs the copies and flushes asked of the seam, and (through the connection's
// commit hook) each commit, in the order they happen: tests see that rows naming a file commit
// only after the file, and the folder naming it, were flushed.
#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "common/fs.hpp"
#include "common/sqlite.hpp"

namespace testsupport {

class RecordingFileSystem : public common::fs::FileSystem {
 public:
  common::Status copy_file(const common::fs::Path& from, const common::fs::Path& to) override {
    log("copy " + to.native());
    return FileSystem::copy_file(from, to);
  }
  common::Status sync_file(const common::fs::Path& file) override {
    log("sync " + file.native());
    return FileSystem::sync_file(file);
  }
  common::Status sync_folder(const common::fs::Path& dir) override {
    log("sync " + dir.native());
    return FileSystem::sync_folder(dir);
  }
  void log(std::string entry) {
    std::lock_guard lock(mutex_);
    entries.push_back(std::move(entry));
  }
  // Whether `entry` was logged after position `from` and before the first commit that follows.
  bool before_next_commit(size_t from, const std::string& entry) const {
    const auto start = entries.begin() + static_cast<std::ptrdiff_t>(from);
    const auto commit = std::find(start, entries.end(), "commit");
    return std::find(start, commit, entry) != commit;
  }
  std::vector<std::string> entries;

 private:
  std::mutex mutex_;
};

// Logs the connection's commits into the file system's log while alive.
class CommitsLogged {
 public:
  CommitsLogged(common::sql::Connection& conn, RecordingFileSystem& fs) : conn_(conn) {
    sqlite3_commit_hook(conn_.raw(), &CommitsLogged::on_commit, &fs);
  }
  ~CommitsLogged() { sqlite3_commit_hook(conn_.raw(), nullptr, nullptr); }
  CommitsLogged(const CommitsLogged&) = delete;
  CommitsLogged& operator=(const CommitsLogged&) = delete;

 private:
  static int on_commit(void* fs) {
    static_cast<RecordingFileSystem*>(fs)->log("commit");
    return 0;
  }
  common::sql::Connection& conn_;
};

}  // namespace testsupport
