#include "core/project/file_moves.hpp"

#include <algorithm>

#include "common/fs.hpp"

namespace db {

common::Result<DoneMoves> move_page_files(const std::vector<PageMove>& plan) {
  DoneMoves done;
  for (const auto& move : plan) {
    const bool already = std::any_of(done.renames.begin(), done.renames.end(),
                                     [&](const auto& r) { return r.first == move.source; });
    if (already) continue;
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
