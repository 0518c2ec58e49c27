#include "core/project/file_moves.hpp"

#include <string>
#include <unordered_set>

#include "common/fs.hpp"

namespace db {

common::Result<DoneMoves> move_page_files(const std::vector<PageMove>& plan) {
  DoneMoves done;
  // Rows sharing one file plan its move once each; it moves once.
  std::unordered_set<std::string> moved;
  for (const auto& move : plan) {
    if (!moved.insert(move.source.native()).second) continue;
    if (auto r = common::fs::current().rename(move.source, move.target); !r) {
      undo_file_moves(done);
      return common::fail(r.error());
    }
    done.renames.emplace_back(move.source, move.target);
  }
  return done;
}

void undo_file_moves(const DoneMoves& done) {
  for (auto it = done.renames.rbegin(); it != done.renames.rend(); ++it)
    (void)common::fs::current().rename(it->second, it->first);
}

}  // namespace db
