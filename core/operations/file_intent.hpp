#pragma once
// The record of one operation's file steps while it runs, so that a program killed (or a machine
// losing power) between moving files and committing rows leaves nothing the next open cannot put
// right. The record is written and flushed before the first file step, beside the database
// ("database/intents/"), and held locked by its program while the operation runs; it goes once
// the operation has committed or undone its work. It is made under a name of its own
// ("*.intent-new"), locked and given its first steps before it takes its name, so that no open
// settles it unlocked or empty; one left so by a killed program is removed at the next open. At
// the next open, every record whose program is gone is settled: the page rows show whether the
// operation committed, and each step is rolled forward or back accordingly.
//
// Steps and how they are settled:
// - moved: a page file renamed to a fresh name. Committed (the page row names the new stored
//   path): kept; otherwise renamed back.
// - made: a new file (a copy, a page cut out of a PDF, a PDF written without a page). Kept when a
//   page row names it, removed otherwise.
// - set_aside: a shared PDF renamed to a backup and replaced by itself without a page. Committed
//   (the page row names the page's new file): the backup goes; otherwise it is put back.
// - removal: a file whose rows a deletion takes away, renamed aside before the commit. Committed
//   (no page row names it any more): the file set aside is removed; otherwise it is put back.
// - folder_removal: a folder holding only files a deletion takes away, renamed aside whole before
//   the commit. Committed (the row of the page recorded no longer names its stored path): the
//   folder set aside is removed with its files; otherwise it is put back.
// - folder: a folder the operation made. Removed when it is empty once the later steps are
//   settled (the files made in it gone with an operation that did not commit).
// - clear: a folder the operation removes with all it holds once it has committed (the working
//   folder of a filed smart import). Committed (a page row names the stored path): removed;
//   otherwise kept.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/project/file_moves.hpp"

namespace operations {

struct IntentStep {
  enum class Kind { Moved, Made, SetAside, Removal, FolderRemoval, Folder, Clear };
  Kind kind;
  std::string file;     // moved: the source; made, removal: the file; set_aside: the shared PDF;
                        // folder, clear: the folder
  std::string other;    // moved: the target; set_aside: the backup; removal, folder_removal: the
                        // file or folder set aside
  std::string page_id;  // moved, set_aside, folder_removal: the page row whose stored path shows
                        // the commit
  std::string stored;   // moved, set_aside: that stored path once committed; made, removal: the
                        // stored path a row names the file by; clear: a stored path a page row
                        // names once the operation has committed
};

class FileIntent {
 public:
  explicit FileIntent(std::filesystem::path root);
  ~FileIntent();  // closes the record, as close() does
  FileIntent(const FileIntent&) = delete;
  FileIntent& operator=(const FileIntent&) = delete;

  void moved(const std::filesystem::path& from, const std::filesystem::path& to, std::string page_id,
             std::string stored);
  void moved(std::string_view from, std::string_view to, std::string page_id, std::string stored);
  void made(const std::filesystem::path& file, std::string stored);
  void set_aside(const std::filesystem::path& file, const std::filesystem::path& backup, std::string page_id,
                 std::string stored);
  void removal(const std::filesystem::path& file, const std::filesystem::path& aside, std::string stored);
  void folder_removal(const std::filesystem::path& folder, const std::filesystem::path& aside, std::string page_id,
                      std::string stored);
  void folder(const std::filesystem::path& folder);
  void clear(const std::filesystem::path& folder, std::string stored);
  bool empty() const { return steps_.empty(); }
  // Whether steps were added since the last write.
  bool has_unwritten() const { return lock_fd_ < 0 ? !steps_.empty() : written_ < steps_.size(); }
  const std::vector<IntentStep>& steps() const { return steps_; }

  // Writes the steps added so far, flushed to the disk unless `durable` is false (an import in
  // its relaxed-flush window, whose own commits are not flushed either). Called again after more
  // steps were added, it appends those (an operation that finds its files one by one records
  // each before making it, and flushes the record once before its commit).
  common::Status write(bool durable = true);
  // The operation has ended, committed or undone: the record goes.
  void close();
  // Work is left for the next open to settle: the record stays, its lock released.
  void abandon();

 private:
  std::string text_of(std::string_view text) const;
  std::filesystem::path root_;
  std::filesystem::path file_;
  int lock_fd_ = -1;
  std::vector<IntentStep> steps_;
  size_t written_ = 0;          // steps already in the record
  bool folder_synced_ = false;  // the record's name is flushed in its folder
};

// Records the planned renames (each file once: repeats and files that stay are left out) and
// writes the record, before the first rename. Nothing is written for a plan without renames.
common::Status record_moves(FileIntent& intent, const std::vector<project::PageMove>& plan);

// The largest record settling reads. Far above any real one (10,000 steps make about 1.3 MB):
// only a file that is no record of ours is larger, and reading it whole would take the memory.
inline constexpr std::uintmax_t kMaxIntentRecordBytes = std::uintmax_t{64} << 20;

// At project open: settles the records of operations whose program is gone, oldest first.
// Answers how many were settled; what could not be done is said on `diagnostics`. A step naming a
// path outside the project (as written, or once links are resolved) is not carried out: the
// other steps of its record are settled, and the record is kept aside as "*.refused", which no
// open settles again. A record that is no regular file (a link, a FIFO, a device) or is larger
// than kMaxIntentRecordBytes is set aside unread the same way. Records in a folder that is a link
// or lies outside the project are left alone, and an operation refuses to write one there.
int settle_file_intents(common::sql::Connection& conn, const std::filesystem::path& root, std::ostream& diagnostics);

}  // namespace operations
