#pragma once
// The one way an operation changes files beside its rows. Each step is written to the operation's
// file intent before it is done (so a kill part-way is settled at the next open), done through the
// file-system seam, and remembered for undo. The operation's write transaction then runs
// `before_commit` last, which flushes the files it made (each copy, then each folder naming one)
// and the record itself, so that rows naming a file never reach the disk before the file does.
// After the rows have committed, `commit` finishes the steps left for then (a backup or a file set
// aside removed, a working folder cleared) and closes the record, leaving what it could not
// finish in a record for the next open; after a failure, `roll_back` undoes every step done, last
// first, and closes the record.
//
//   FileTransaction files(root);
//   auto written = files.run(conn, [&] { ...steps and rows... });
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/operations/file_intent.hpp"
#include "core/project/containment.hpp"
#include "core/project/file_moves.hpp"

namespace operations {

class FileTransaction {
 public:
  // When the record reaches the disk: at each write (before the step it names), or once before
  // the commit (an operation that finds its files one by one and appends each step), or not at
  // all (an import, whose own commits are not flushed one by one either).
  enum class RecordFlush { EachWrite, BeforeCommit, Never };
  explicit FileTransaction(std::filesystem::path root, RecordFlush flush = RecordFlush::EachWrite);
  ~FileTransaction();  // rolls back what neither commit nor roll_back settled
  FileTransaction(const FileTransaction&) = delete;
  FileTransaction& operator=(const FileTransaction&) = delete;

  // The record, for steps recorded together before work the seam does not do itself (a PDF page
  // cut by the PDF library): record them, `record()`, do the work, then note the undo below.
  FileIntent& intent() { return intent_; }
  common::Status record();

  // Where a step reaches must lie inside the project on its real path: a received project's
  // links (a folder, the incoming folder, a page file) could lead it to files of another project.
  // Each answers "Path is outside project root: {}" naming the path refused. The steps below judge
  // their own paths; an operation calls these to refuse before it changes anything else.
  // Every rename of the plan: its source and its target, each as the entry the rename reaches.
  common::Status check_moves(const std::vector<project::PageMove>& plan);
  // A file read from (copied, or a page cut out of it): named inside the project, it must really
  // lie there; a file the rows name openly outside it (an absolute stored path) is read where it is.
  common::Status check_read(const std::filesystem::path& file);
  // A file made, renamed or removed: its folder on its real path.
  common::Status check_entry(const std::filesystem::path& file);
  // A copy (or a page cut out) from `from` into the new file `to`: check_read, then check_entry.
  common::Status check_copy(const std::filesystem::path& from, const std::filesystem::path& to);
  // A folder made or written into: the whole path on its real path.
  common::Status check_folder(const std::filesystem::path& folder);

  // Makes the folder with each missing parent; the folders made are recorded first and, when the
  // operation fails, removed again once empty.
  common::Status make_folders(const std::filesystem::path& folder);
  // Copies to a name that must be free (false, nothing done, when something stands there); the
  // copy is recorded as made first, flushed before the commit, and removed on failure.
  common::Result<bool> copy_new(const std::filesystem::path& from, const std::filesystem::path& to,
                                const std::string& stored);
  // Copies, replacing the target (a name chosen free in the same lock).
  common::Status copy(const std::filesystem::path& from, const std::filesystem::path& to, const std::string& stored);
  // Records the planned renames and does them on a thread of their own while `write` runs (see
  // move_page_files_beside); the renames done are put back on failure. The plan must outlive the
  // transaction.
  common::Status move_beside(const std::vector<project::PageMove>& plan, const std::function<common::Status()>& write);
  // Records the renames and does them (see move_page_files).
  common::Status move(const std::vector<project::PageMove>& plan);
  // Renames a file aside (recorded as a removal of the file the rows named by `stored`): put back
  // on failure, removed once committed.
  common::Status remove_aside(const std::filesystem::path& file, const std::filesystem::path& aside,
                              const std::string& stored);

  // Undo and finishing of work done outside the seam's steps above (after it was recorded).
  void made(const std::filesystem::path& file);  // removed on failure, flushed before the commit
  // A file about to be written at a name found free, in a folder no row names until the commit
  // (a working folder): removed on failure, not flushed.
  void will_write(const std::filesystem::path& file);
  void made_folder(const std::filesystem::path& dir);                                // removed (when empty) on failure
  void renamed(const std::filesystem::path& from, const std::filesystem::path& to);  // put back on failure
  void remove_once_committed(const std::filesystem::path& file);
  // A file written in place (a PDF replaced by itself without a page): flushed before the commit.
  void flush_before_commit(const std::filesystem::path& file) { unsynced_.push_back(file); }
  // A folder removed with all it holds once committed; recorded as cleared when `stored` names a
  // page file the committed rows name (which shows the commit at the next open).
  void clear_once_committed(const std::filesystem::path& folder, std::optional<std::string> stored);
  // Work outside any record (a folder made for the rows alone), undone on failure.
  void on_roll_back(std::function<void()> undo);

  // A point in the steps done so far, for an operation whose parts each keep what the part before
  // them did when a later one fails (an import's files in one transaction, each under a savepoint).
  struct Mark {
    size_t undo = 0;
    size_t made = 0;
  };
  Mark mark() const { return {undo_.size(), unsynced_.size()}; }
  // Undoes the steps done since the mark, last first; the files made since are not flushed.
  void undo_since(const Mark& mark);
  // Flushes the files made so far and not yet flushed, in the order they were made; their folders
  // are left to before_commit. After a failure, `flushed()` counts the files made before the one
  // that failed (all of them flushed).
  common::Status flush_made();
  size_t flushed() const { return flushed_; }

  // Inside the write transaction, after the rows: flushes each file made, then once each folder
  // naming one (and the parent of each folder made), then the record. A failure fails the
  // transaction: rows naming a copy never commit before the copy is on the disk, or a power cut
  // just after the answer could leave them naming an empty or cut-short file.
  common::Status before_commit();
  // After the rows committed.
  void commit();
  // After a failure.
  void roll_back();
  // After the rows committed, for an operation that finishes later (a deletion answers before it
  // removes what it set aside): nothing is undone any more, and the record stays until one of the
  // two below.
  void rows_committed();
  void close_record() { intent_.close(); }
  // What could not be finished is left for the next open to settle.
  void abandon_record() { intent_.abandon(); }
  // The last step came undone by itself (a folder set aside that came back): no undo for it.
  void forget_last_undo() {
    if (!undo_.empty()) undo_.pop_back();
  }

  // The body in a write transaction ended by `before_commit`; then commit or roll back.
  template <class F>
  auto run(common::sql::Connection& conn, F&& body) -> decltype(body()) {
    using R = decltype(body());
    auto result = common::sql::with_write_transaction(conn, [&]() -> R {
      auto done = body();
      if (!done) return done;
      if (auto flushed = before_commit(); !flushed) return R(common::fail(flushed.error()));
      return done;
    });
    if (result) commit();
    else roll_back();
    return result;
  }

 private:
  project::ProjectContainment& project();
  std::filesystem::path root_;
  RecordFlush record_flush_;
  // Made at the first judgement: an import's transactions judge nothing.
  std::optional<project::ProjectContainment> project_;
  FileIntent intent_;
  std::vector<std::function<void()>> undo_;    // done last first
  std::vector<std::filesystem::path> finish_;  // removed once committed
  // Removed whole once committed, with the stored path that shows the commit when recorded.
  std::vector<std::pair<std::filesystem::path, std::optional<std::string>>> clear_;
  std::vector<std::filesystem::path> unsynced_;  // files made, flushed before the commit
  size_t flushed_ = 0;                           // of them, those flushed already
  std::set<std::filesystem::path> folders_to_sync_;
  std::vector<std::unique_ptr<project::DoneMoves>> moves_;
  bool settled_ = false;
};

}  // namespace operations
