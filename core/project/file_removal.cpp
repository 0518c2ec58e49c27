#include "core/project/file_removal.hpp"

#include <system_error>

#include "common/fs.hpp"
#include "core/project/containment.hpp"
#include "core/project/project_paths.hpp"

namespace project {

namespace fs = std::filesystem;

std::optional<fs::path> removable_stored_file(const fs::path& root, std::string_view stored_path) {
  // Containment is judged against the absolute folder: a relative (or empty) root would otherwise
  // let every absolute stored path count as inside it.
  const fs::path base = absolute_project_root(root);
  if (base.empty()) return std::nullopt;
  fs::path full = resolve_stored_path(base, stored_path).lexically_normal();
  if (!is_inside_project(base, full) || !common::fs::is_file(full)) return std::nullopt;
  return full;
}

std::optional<fs::path> removable_stored_file(ProjectContainment& project, std::string_view stored_path) {
  if (project.root().empty()) return std::nullopt;
  if (is_plain_stored_path(stored_path)) {
    // Its normal form is the root's with the text: cut into folder and name without building paths.
    const size_t cut = stored_path.rfind('/');
    const std::string_view name = cut == std::string_view::npos ? stored_path : stored_path.substr(cut + 1);
    const std::string folder = cut == std::string_view::npos
                                   ? project.root().native()
                                   : file_path_text(project.root().native(), stored_path.substr(0, cut));
    if (!project.contains(folder, name) || !project.files().is_file(folder, name)) return std::nullopt;
    return fs::path(file_path_text(folder, name));
  }
  fs::path full = resolve_stored_path(project.root(), stored_path).lexically_normal();
  if (!project.contains(full) || !project.files().is_file(full)) return std::nullopt;
  return full;
}

void remove_empty_folders_above(const fs::path& root, const fs::path& file) {
  const fs::path base = absolute_project_root(root);
  if (base.empty()) return;
  for (fs::path dir = file.parent_path(); is_inside_project(base, dir); dir = dir.parent_path()) {
    std::error_code ec;
    fs::directory_iterator entries(dir, ec);
    if (ec || entries != fs::directory_iterator()) break;
    if (!common::fs::current().remove_dir(dir)) break;
  }
}

common::Status remove_stored_file(const fs::path& root, std::string_view stored_path) {
  const fs::path base = absolute_project_root(root);
  if (base.empty()) return {};
  const fs::path full = resolve_stored_path(base, stored_path).lexically_normal();
  if (!is_inside_project(base, full)) return {};

  if (common::fs::is_file(full))
    if (auto removed = common::fs::current().remove_file(full); !removed) return removed;

  // Folders the deletion left empty go too, never the project folder or anything above it.
  remove_empty_folders_above(base, full);
  return {};
}

}  // namespace project
