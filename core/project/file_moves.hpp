#pragma once
// Planned renames of page files, done in plan order and put back in reverse order when a later
// step fails, so a failed operation leaves its files where they were.
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace db {

struct PageMove {
  std::string page_id;
  std::filesystem::path source;
  std::filesystem::path target;
  std::string stored_path;  // the target relative to the project root, for the page row
};

// The renames actually done, in order; undo_file_moves puts them back.
struct DoneMoves {
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> renames;  // (source, target)
};

// Renames each source not yet moved by this call to its target. When a rename fails, the renames
// already done are put back (reverse order) and the file system's text is the result.
common::Result<DoneMoves> move_page_files(const std::vector<PageMove>& plan);

// Renames every moved file back from target to source, last first; failures are ignored.
void undo_file_moves(const DoneMoves& done);

}  // namespace db
