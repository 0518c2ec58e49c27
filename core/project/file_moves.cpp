#include "core/project/file_moves.hpp"

#include <future>
#include <system_error>

#include "common/fs.hpp"

namespace project {

common::Result<DoneMoves> move_page_files(const std::vector<PageMove>& plan) {
  DoneMoves done;
  done.renames.reserve(plan.size());
  // Thousands of files of a few folders: each folder's path is walked once, not at every rename.
  common::fs::FolderSteps files;
  for (const auto& move : plan) {
    if (move.repeat || move.source == move.target) continue;
    if (auto r = files.rename_new(move.source, move.target); !r) {
      undo_file_moves(done);
      return common::fail(r.error());
    }
    done.renames.push_back(&move);
  }
  return done;
}

common::Status move_page_files_beside(const std::vector<PageMove>& plan, DoneMoves& moved,
                                      const std::function<common::Status()>& write) {
  std::future<common::Result<DoneMoves>> files;
  try {
    files = std::async(std::launch::async, [&plan] { return move_page_files(plan); });
  } catch (const std::system_error&) {
    // No thread to be had: one after the other, as the files went before.
    auto done = move_page_files(plan);
    if (!done) return common::fail(done.error());
    moved = std::move(*done);
    return write();
  }
  common::Status written = write();
  auto done = files.get();
  if (!done) return common::fail(done.error());
  moved = std::move(*done);
  return written;
}

void undo_file_moves(const DoneMoves& done) {
  auto& files = common::fs::current();
  for (auto it = done.renames.rbegin(); it != done.renames.rend(); ++it)
    (void)files.rename(std::filesystem::path((*it)->target), std::filesystem::path((*it)->source));
}

}  // namespace project
