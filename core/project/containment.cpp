#include "core/project/containment.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "core/project/project_paths.hpp"

namespace project {

using common::fail;
using common::Result;
using std::filesystem::path;

namespace {

// The components of the lexically normal form, without the empty one a trailing "/" leaves.
std::vector<path> components(const path& p) {
  std::vector<path> out;
  for (const auto& c : p.lexically_normal())
    if (!c.empty()) out.push_back(c);
  return out;
}

// Both sides as absolute paths: an empty or relative project folder must not make every
// absolute path look inside the project. Relative paths stand where file operations take them.
path absolute_form(const path& p) {
  std::error_code ec;
  path abs = p.empty() ? std::filesystem::current_path(ec) : std::filesystem::absolute(p, ec);
  return ec ? p : abs;
}

// The components of `p` after `root`, or none when root is not a leading part of p.
std::optional<std::vector<path>> rest_under(const path& root, const path& p) {
  auto r = components(absolute_form(root));
  auto all = components(absolute_form(p));
  if (all.size() < r.size() || !std::equal(r.begin(), r.end(), all.begin())) return std::nullopt;
  return std::vector<path>(all.begin() + static_cast<std::ptrdiff_t>(r.size()), all.end());
}

// The path with every link in it resolved, as far as it exists (the rest taken as written).
path real_form(const path& p) {
  std::error_code ec;
  path real = std::filesystem::weakly_canonical(absolute_form(p), ec);
  return ec ? p : real;
}

// Whether `parts` continue `root_parts` by at least one component that does not climb out.
bool strictly_under(const std::vector<path>& root_parts, const std::vector<path>& parts) {
  if (parts.size() <= root_parts.size() || !std::equal(root_parts.begin(), root_parts.end(), parts.begin()))
    return false;
  return parts[root_parts.size()] != "..";
}

}  // namespace

Result<std::string> stored_path_in_folder(std::string_view folder_stored, const path& name) {
  return stored_path_of_name(folder_stored, name.native());
}

Result<std::string> stored_path_of_name(std::string_view folder_stored, std::string_view name) {
  if (auto checked = common::fs::check_path_text(name); !checked) return fail(checked.error());
  std::string text;
  text.reserve(folder_stored.size() + 1 + name.size());
  text = folder_stored;
  if (!text.empty()) text += '/';
  if (common::is_valid_utf8(name)) text += name;
  else text += common::lossy_utf8(name);
  std::replace(text.begin() + static_cast<std::ptrdiff_t>(folder_stored.size()), text.end(), '\\', '/');
  return text;
}

bool is_inside_project(const path& root, const path& p) {
  // The system would cut the path at a NUL and name another file.
  if (!common::fs::check_path_text(p.native()) || !common::fs::check_path_text(root.native())) return false;
  auto rest = rest_under(root, p);
  if (!rest || rest->empty() || rest->front() == "..") return false;
  // Judged again where the system would really write: a folder of a received project that is a
  // link must not lead writes, moves or deletions out of it.
  auto real = rest_under(real_form(root), real_form(p));
  return real && !real->empty() && real->front() != "..";
}

ProjectContainment::ProjectContainment(const path& root) {
  if (!common::fs::check_path_text(root.native())) return;
  root_ = absolute_project_root(root);
  if (root_.empty()) return;
  root_parts_ = components(root_);
  real_root_parts_ = components(real_form(root_));
}

bool ProjectContainment::contains(const path& p) {
  if (root_.empty() || !common::fs::check_path_text(p.native())) return false;
  const path absolute = absolute_form(p);
  const path whole = absolute.lexically_normal();
  if (!strictly_under(root_parts_, components(whole))) return false;
  // A file that is no link lies where its folder really is; only the folder needs resolving.
  const path name = whole.filename();
  path real;
  // Only a path already in normal form: "link/.." is resolved by the system, not by its text.
  if (absolute.native() == whole.native() && !name.empty() && name != "." && name != ".." &&
      files_.is_there_unlinked(whole)) {
    const path folder = whole.parent_path();
    auto [it, fresh] = real_folders_.try_emplace(folder.native());
    if (fresh) it->second = real_form(folder);
    real = it->second / name;
  } else {
    real = real_form(absolute);
  }
  return strictly_under(real_root_parts_, components(real));
}

namespace {

bool plain_name(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

// Whether the text is an absolute path in normal form: "/" alone between plain names, none at
// the end. A name holding "\" is left to the general reading.
bool is_normal_absolute(std::string_view text) {
  return text.size() > 1 && text.front() == '/' && is_plain_stored_path(text.substr(1));
}

// Whether a plain name after the folder's components lies strictly under the root's.
bool name_strictly_under(const std::vector<path>& root_parts, const std::vector<path>& folder_parts) {
  if (folder_parts.size() < root_parts.size() ||
      !std::equal(root_parts.begin(), root_parts.end(), folder_parts.begin()))
    return false;
  return folder_parts.size() == root_parts.size() || folder_parts[root_parts.size()] != "..";
}

}  // namespace

bool ProjectContainment::contains(const std::string& folder, std::string_view name) {
  if (root_.empty() || !common::fs::check_path_text(name)) return false;
  auto whole = [&] {
    std::string text = folder;
    if (!text.empty() && text.back() != '/') text += '/';
    text += name;
    return contains(path(std::move(text)));
  };
  if (!plain_name(name) || name.find('/') != std::string_view::npos) return whole();
  auto [verdict, fresh] = folder_verdicts_.try_emplace(folder);
  if (fresh) {
    const path absolute = absolute_form(path(folder));
    const path normal = absolute.lexically_normal();
    if (common::fs::check_path_text(folder) && !folder.empty() && absolute.native() == normal.native() &&
        normal.has_filename()) {
      auto [real, unseen] = real_folders_.try_emplace(normal.native());
      if (unseen) real->second = real_form(normal);
      verdict->second = name_strictly_under(root_parts_, components(normal)) &&
                        name_strictly_under(real_root_parts_, components(real->second));
    }
  }
  // A link is judged where it leads; a folder not in normal form by the system's reading of it.
  if (!verdict->second || !files_.is_there_unlinked(folder, name)) return whole();
  return *verdict->second;
}

bool ProjectContainment::entry_folder_inside(std::string_view folder) {
  if (auto known = entry_folders_.find(folder); known != entry_folders_.end()) return known->second;
  const path as_path{std::string(folder)};
  auto [real, unseen] = real_folders_.try_emplace(as_path.native());
  if (unseen) real->second = real_form(as_path);
  const bool inside = name_strictly_under(root_parts_, components(as_path)) &&
                      name_strictly_under(real_root_parts_, components(real->second));
  entry_folders_.emplace(std::string(folder), inside);
  return inside;
}

bool ProjectContainment::holds_entry(const path& p) {
  if (root_.empty() || !common::fs::check_path_text(p.native())) return false;
  const std::string& text = p.native();
  // The common form, an absolute path already normal: split as text, no path built.
  if (is_normal_absolute(text)) {
    const size_t cut = text.rfind('/');
    return cut > 0 && entry_folder_inside(std::string_view(text).substr(0, cut));
  }
  // Not normalised as text: the system follows a link before a ".." after it.
  const path absolute = absolute_form(p);
  if (!plain_name(absolute.filename().native())) return false;
  return entry_folder_inside(absolute.parent_path().native());
}

bool ProjectContainment::names_inside(const path& p) const {
  if (root_.empty()) return false;
  return strictly_under(root_parts_, components(absolute_form(p)));
}

std::string outside_project_text(const path& p) {
  return fmt::format("Path is outside project root: {}", common::fs::path_text(p));
}

common::Status check_own_place(const path& root, const path& p) {
  struct stat st {};
  const bool is_link = ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  if (is_link || !is_inside_project(root, p)) return fail(outside_project_text(p));
  return {};
}

path absolute_project_root(const path& root) {
  std::error_code ec;
  path absolute = root.empty() ? std::filesystem::current_path(ec) : std::filesystem::absolute(root, ec);
  if (ec) return {};
  return absolute.lexically_normal();
}

Result<std::string> to_project_relative_path(const path& root, const path& p) {
  if (auto checked = common::fs::check_path_text(p.native()); !checked) return fail(checked.error());
  auto rest = rest_under(root, p);
  if (!rest || (!rest->empty() && rest->front() == ".."))
    return fail(fmt::format("Path is outside project root: {}", common::fs::path_text(p)));
  std::string text;
  for (const auto& c : *rest) {
    if (!text.empty()) text += '/';
    text += common::fs::path_text(c);
  }
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace project
