#include "core/db/group_folders.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "common/fs.hpp"
#include "core/db/documents.hpp"
#include "core/db/groups.hpp"
#include "core/db/project_paths.hpp"
#include "core/db/supply_folders.hpp"

namespace db {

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

}  // namespace

bool is_inside_project(const path& root, const path& p) {
  auto rest = rest_under(root, p);
  return rest && (rest->empty() || rest->front() != "..");
}

Result<path> resolve_group_folder(common::sql::Connection& conn, const path& root, records::Group& group) {
  if (group.is_incoming) {
    path folder = incoming_folder_path(root, group.section_id);
    if (auto made = common::fs::current().create_dirs(folder); !made) return fail(made.error());
    return folder;
  }
  if (!group.folder_path) {
    auto name = next_supply_folder_name(conn, root, group.section_id);
    if (!name) return fail(name.error());
    group.folder_path = fmt::format("{}/{}", section_folder_name(group.section_id), *name);
    if (auto stored = update_group_record(conn, group); !stored) return fail(stored.error());
  }
  // folder_path comes back from the front end with every group edit: never let it lead file
  // moves out of the project.
  const path candidate = resolve_stored_path(root, *group.folder_path);
  if (!is_inside_project(root, candidate))
    return fail(fmt::format("Group folder is outside project root: {}", *group.folder_path));

  if (auto existing = confirmed_group_folder(root, group.id, group.section_id, group.is_incoming, group.folder_path))
    return *existing;
  if (auto made = common::fs::current().create_dirs(candidate); !made) return fail(made.error());
  return candidate;
}

Result<std::string> to_project_relative_path(const path& root, const path& p) {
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

path unique_target_path(const path& folder, std::string_view name, const std::vector<path>& chosen) {
  // A stored file name is only ever a name: drop anything that would point into another folder.
  if (auto cut = name.find_last_of("/\\"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string base(name);
  if (base.empty() || base == "." || base == "..") base = "file";

  auto is_free = [&](const path& candidate) {
    return !common::fs::exists(candidate) && std::find(chosen.begin(), chosen.end(), candidate) == chosen.end();
  };
  path first = folder / base;
  if (is_free(first)) return first;

  const path as_path(base);
  const std::string stem = as_path.stem().string();
  std::string ext = as_path.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (int64_t n = 1;; ++n) {
    path candidate = folder / (ext.empty() ? fmt::format("{} ({})", stem, n) : fmt::format("{} ({}).{}", stem, n, ext));
    if (is_free(candidate)) return candidate;
  }
}

Result<std::vector<records::Document>> load_selected_documents(common::sql::Connection& conn,
                                                               const std::vector<std::string>& ids) {
  if (ids.empty()) return fail("No documents selected");
  std::vector<records::Document> out;
  out.reserve(ids.size());
  for (const auto& id : ids) {
    auto doc = get_document(conn, id);
    if (!doc) return fail(doc.error());
    if (!*doc) return fail(fmt::format("Document not found: {}", id));
    out.push_back(std::move(**doc));
  }
  return out;
}

}  // namespace db
