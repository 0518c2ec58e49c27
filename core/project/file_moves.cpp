#include "core/project/file_moves.hpp"

#include "common/fs.hpp"

namespace db {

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

void undo_file_moves(const DoneMoves& done) {
  auto& files = common::fs::current();
  for (auto it = done.renames.rbegin(); it != done.renames.rend(); ++it)
    (void)files.rename(std::filesystem::path((*it)->target), std::filesystem::path((*it)->source));
}

}  // namespace db
