#include "core/operations/file_transaction.hpp"

#include <algorithm>

#include "common/fs.hpp"
#include "core/project/containment.hpp"

namespace operations {

namespace fs = std::filesystem;
using common::fail;
using common::Result;
using common::Status;

FileTransaction::FileTransaction(fs::path root, RecordFlush flush)
    : root_(std::move(root)), record_flush_(flush), intent_(root_) {}

FileTransaction::~FileTransaction() {
  if (!settled_) roll_back();
}

Status FileTransaction::record() {
  if (intent_.empty()) return {};
  return intent_.write(record_flush_ == RecordFlush::EachWrite);
}

project::ProjectContainment& FileTransaction::project() {
  if (!project_) project_.emplace(root_);
  return *project_;
}

Status FileTransaction::check_moves(const std::vector<project::PageMove>& plan) {
  auto& project = this->project();
  for (const auto& move : plan) {
    if (move.repeat || move.source == move.target) continue;
    if (!project.holds_entry(move.source)) return fail(project::outside_project_text(move.source));
    if (!project.holds_entry(move.target)) return fail(project::outside_project_text(move.target));
  }
  return {};
}

Status FileTransaction::check_read(const fs::path& file) {
  auto& project = this->project();
  if (project.names_inside(file) && !project.contains(file)) return fail(project::outside_project_text(file));
  return {};
}

Status FileTransaction::check_entry(const fs::path& file) {
  if (!project().holds_entry(file)) return fail(project::outside_project_text(file));
  return {};
}

Status FileTransaction::check_copy(const fs::path& from, const fs::path& to) {
  if (auto read = check_read(from); !read) return read;
  return check_entry(to);
}

Status FileTransaction::check_folder(const fs::path& folder) {
  if (!project::is_inside_project(root_, folder)) return fail(project::outside_project_text(folder));
  return {};
}

Status FileTransaction::make_folders(const fs::path& folder) {
  if (auto inside = check_folder(folder); !inside) return inside;
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && !common::fs::exists(p); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  std::reverse(missing.begin(), missing.end());
  for (const auto& dir : missing) intent_.folder(dir);
  if (!missing.empty())
    if (auto recorded = record(); !recorded) return recorded;
  if (auto made = common::fs::current().create_dirs(folder); !made) return made;
  for (const auto& dir : missing) made_folder(dir);
  return {};
}

Result<bool> FileTransaction::copy_new(const fs::path& from, const fs::path& to, const std::string& stored) {
  if (auto inside = check_copy(from, to); !inside) return fail(inside.error());
  intent_.made(to, stored);
  if (auto recorded = record(); !recorded) return fail(recorded.error());
  auto copied = common::fs::current().copy_file_new(from, to);
  if (!copied) return copied;
  if (*copied) made(to);
  return copied;
}

Status FileTransaction::copy(const fs::path& from, const fs::path& to, const std::string& stored) {
  if (auto inside = check_copy(from, to); !inside) return inside;
  intent_.made(to, stored);
  if (auto recorded = record(); !recorded) return recorded;
  auto copied = common::fs::current().copy_file(from, to);
  // A copy cut short may have left part of the file.
  made(to);
  return copied;
}

Status FileTransaction::move_beside(const std::vector<project::PageMove>& plan, const std::function<Status()>& write) {
  if (auto inside = check_moves(plan); !inside) return inside;
  if (auto recorded = record_moves(intent_, plan); !recorded) return recorded;
  auto& done = *moves_.emplace_back(std::make_unique<project::DoneMoves>());
  on_roll_back([&done] { project::undo_file_moves(done); });
  return project::move_page_files_beside(plan, done, write);
}

Status FileTransaction::move(const std::vector<project::PageMove>& plan) {
  if (auto inside = check_moves(plan); !inside) return inside;
  if (auto recorded = record_moves(intent_, plan); !recorded) return recorded;
  auto moved = project::move_page_files(plan);
  if (!moved) return fail(moved.error());
  auto& done = *moves_.emplace_back(std::make_unique<project::DoneMoves>(std::move(*moved)));
  on_roll_back([&done] { project::undo_file_moves(done); });
  return {};
}

Status FileTransaction::remove_aside(const fs::path& file, const fs::path& aside, const std::string& stored) {
  if (auto inside = check_entry(file); !inside) return inside;
  if (auto inside = check_entry(aside); !inside) return inside;
  intent_.removal(file, aside, stored);
  if (auto recorded = record(); !recorded) return recorded;
  if (auto moved = common::fs::current().rename(file, aside); !moved) return moved;
  renamed(file, aside);
  remove_once_committed(aside);
  return {};
}

void FileTransaction::made(const fs::path& file) {
  unsynced_.push_back(file);
  on_roll_back([file] {
    if (common::fs::is_taken(file)) (void)common::fs::current().remove_file(file);
  });
}

void FileTransaction::will_write(const fs::path& file) {
  // Something already there is not this call's.
  if (common::fs::exists(file)) return;
  on_roll_back([file] { (void)common::fs::current().remove_file(file); });
}

void FileTransaction::made_folder(const fs::path& dir) {
  // Its name in its parent must reach the disk with the files made in it.
  folders_to_sync_.insert(dir.parent_path());
  on_roll_back([dir] { (void)common::fs::current().remove_dir(dir); });
}

void FileTransaction::renamed(const fs::path& from, const fs::path& to) {
  on_roll_back([from, to] { (void)common::fs::current().rename(to, from); });
}

void FileTransaction::remove_once_committed(const fs::path& file) { finish_.push_back(file); }

void FileTransaction::clear_once_committed(const fs::path& folder, std::optional<std::string> stored) {
  if (stored) intent_.clear(folder, *stored);
  clear_.emplace_back(folder, std::move(stored));
}

void FileTransaction::on_roll_back(std::function<void()> undo) { undo_.push_back(std::move(undo)); }

void FileTransaction::undo_since(const Mark& mark) {
  while (undo_.size() > mark.undo) {
    undo_.back()();
    undo_.pop_back();
  }
  if (unsynced_.size() > mark.made) unsynced_.resize(mark.made);
  flushed_ = std::min(flushed_, unsynced_.size());
}

Status FileTransaction::flush_made() {
  auto& files = common::fs::current();
  for (; flushed_ < unsynced_.size(); ++flushed_) {
    const fs::path& file = unsynced_[flushed_];
    if (auto synced = files.sync_file(file); !synced) return synced;
    folders_to_sync_.insert(file.parent_path());
  }
  return {};
}

Status FileTransaction::before_commit() {
  // Each file first, then each folder once: a batch of copies into one folder costs one folder
  // flush.
  if (auto synced = flush_made(); !synced) return synced;
  auto& files = common::fs::current();
  for (const auto& folder : folders_to_sync_)
    if (auto synced = files.sync_folder(folder); !synced) return synced;
  unsynced_.clear();
  flushed_ = 0;
  folders_to_sync_.clear();
  // A record flushed at each write is flushed again only for steps added since.
  const bool flush = record_flush_ == RecordFlush::BeforeCommit ? !intent_.empty()
                     : record_flush_ == RecordFlush::EachWrite  ? intent_.has_unwritten()
                                                                : false;
  if (flush) return intent_.write(true);
  return {};
}

void FileTransaction::rows_committed() {
  settled_ = true;
  undo_.clear();
}

void FileTransaction::commit() {
  rows_committed();
  auto& files = common::fs::current();
  // What cannot be removed now is left to the next open, in a record of its own written before
  // this one goes: its steps remove the files whatever the rows say by then. This record's steps
  // judge the commit by the rows, which later operations may change before that open (a page
  // moved on would have a backup put back over the PDF rewritten without that page).
  FileIntent left(root_);
  for (const auto& file : finish_) {
    if (files.remove_file(file)) continue;
    // Kept while a row names it: none does, the name having been chosen free.
    auto stored = project::to_project_relative_path(root_, file);
    left.made(file, stored ? *stored : file.string());
  }
  for (const auto& [folder, stored] : clear_)
    if (!files.remove_tree(folder) && stored) left.clear(folder, *stored);
  if (!left.empty()) {
    if (!left.write()) {
      // This record then stays instead, for the next open to judge by the rows.
      intent_.abandon();
      return;
    }
    left.abandon();
  }
  intent_.close();
}

void FileTransaction::roll_back() {
  settled_ = true;
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
  undo_.clear();
  finish_.clear();
  clear_.clear();
  intent_.close();
}

}  // namespace operations
