/*
 * Walks a folder tree depth first and collects the files whose lower-cased names are among the
 * wanted ones, without entering tool and build folders. It stops at a depth limit and a hit limit.
 */
#include "core/project/file_search.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/fs.hpp"
#include "common/text.hpp"

namespace project {

namespace fs = std::filesystem;

namespace {

// Tool and build folders that can be huge and never hold page files, and the database folder.
constexpr std::array<std::string_view, 8> kSkippedFolders = {"deps",     ".git",     "build",       "bundle",
                                                             "database", "examples", "incremental", "node_modules"};

}  // namespace

void find_files_by_name(const fs::path& folder, const std::vector<std::string>& names, std::vector<fs::path>& hits,
                        int depth) {
  // The hit limit is only checked on entering a folder, so one folder adds all of its matches: 15
  // hits and a folder with 3 matching files give 18.
  if (depth > kLocateMaxDepth || hits.size() >= kLocateHitLimit) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::path name_part = it->path().filename();
    const std::string name = common::to_lower_full(common::fs::path_text(name_part));
    std::error_code type_ec;
    // The check follows links, so a link to a folder is walked as a folder; the depth limit still
    // bounds such walks. An entry whose type cannot be read is matched as a file.
    if (fs::is_directory(it->path(), type_ec) && !type_ec) {
      if (std::find(kSkippedFolders.begin(), kSkippedFolders.end(), name) != kSkippedFolders.end()) continue;
      find_files_by_name(folder / name_part, names, hits, depth + 1);
    } else if (std::find(names.begin(), names.end(), name) != names.end()) {
      hits.push_back(folder / name_part);
    }
  }
}

}  // namespace project
