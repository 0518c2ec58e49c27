#pragma once
// Planned renames of page files, done in plan order and put back in reverse order when a later
// step fails, so a failed operation leaves its files where they were.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace project {

// Source and target are path texts: a plan of thousands of files holds no path objects.
struct PageMove {
  std::string page_id;
  std::string source;
  std::string target;
  std::string stored_path;  // the target relative to the project root, for the page row
  // An earlier move of the same plan moves this file (page rows sharing one PDF): the row takes
  // that move's target, and the file moves once.
  bool repeat = false;
};

// The renames actually done, in order, as the plan's own entries: the plan outlives them.
struct DoneMoves {
  std::vector<const PageMove*> renames;
};

// Renames each source to its target, skipping repeats and files that stay where they are. A
// target is planned free: something that appeared there meanwhile is never replaced, the rename
// fails instead. When a rename fails, the renames already done are put back (reverse order) and
// the file system's text is the result.
common::Result<DoneMoves> move_page_files(const std::vector<PageMove>& plan);

// The same renames on a thread of their own while `write` (the rows naming the new paths, not yet
// committed) runs on this one, waiting for both: thousands of renames are mostly the system's time
// and the rows mostly this program's. The rows are committed after both, so what a crash or a
// failure of either leaves is what it left when the files went first. A failed rename is the
// result before a failed write, as it stopped the rows before; `moved` holds the renames done.
common::Status move_page_files_beside(const std::vector<PageMove>& plan, DoneMoves& moved,
                                      const std::function<common::Status()>& write);

// Renames every moved file back from target to source, last first; failures are ignored.
void undo_file_moves(const DoneMoves& done);

}  // namespace project
