#include "app/stored_files.hpp"

#include <system_error>
#include <vector>

#include "common/fs.hpp"
#include "core/db/document_pages.hpp"
#include "core/db/project_paths.hpp"
#include "core/pdf/pdf_document.hpp"

namespace app {

namespace fs = std::filesystem;

namespace {

// The path's components after resolving "." and ".." in the text, without a trailing empty one.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const auto& part : path.lexically_normal())
    if (!part.empty()) parts.push_back(part);
  return parts;
}

}  // namespace

fs::path resolve_project_path(const std::string& root, std::string_view path) {
  return db::resolve_stored_path(fs::path(root), path);
}

fs::path absolute_project_root(const std::string& root) {
  std::error_code ec;
  fs::path absolute = root.empty() ? fs::current_path(ec) : fs::absolute(fs::path(root), ec);
  if (ec) return {};
  return absolute.lexically_normal();
}

bool lies_inside_project(const fs::path& absolute_root, const fs::path& path) {
  if (absolute_root.empty() || !absolute_root.is_absolute() || !path.is_absolute()) return false;
  const auto root_parts = components(absolute_root);
  const auto parts = components(path);
  if (parts.size() <= root_parts.size()) return false;
  for (size_t i = 0; i < root_parts.size(); ++i)
    if (parts[i] != root_parts[i]) return false;
  return true;
}

int32_t pdf_page_count(const fs::path& file) {
  auto loaded = pdf::load_pdf_repairing(file);
  if (!loaded) return 1;
  auto count = loaded->document.page_count();
  if (!count || *count < 1) return 1;
  return *count;
}

common::Status remove_stored_file(const std::string& root, std::string_view stored_path) {
  // Containment is judged against the absolute folder: a relative (or empty) root would otherwise
  // let every absolute stored path count as inside it.
  const fs::path base = absolute_project_root(root);
  if (base.empty()) return {};
  const fs::path full = resolve_project_path(base.string(), stored_path).lexically_normal();
  if (!lies_inside_project(base, full)) return {};

  if (common::fs::is_file(full))
    if (auto removed = common::fs::current().remove_file(full); !removed) return removed;

  // Folders the deletion left empty go too, never the project folder or anything above it.
  for (fs::path dir = full.parent_path(); lies_inside_project(base, dir); dir = dir.parent_path()) {
    std::error_code ec;
    fs::directory_iterator entries(dir, ec);
    if (ec || entries != fs::directory_iterator()) break;
    if (!common::fs::current().remove_dir(dir)) break;
  }
  return {};
}

namespace {

// Whether a page row of another document names the same file, written as stored, relative to the
// project with "/" or as the absolute path.
common::Result<bool> named_by_other_document(common::sql::Connection& conn, const fs::path& base,
                                             const std::string& stored_path, const std::string& document_id) {
  const fs::path full = resolve_project_path(base.string(), stored_path).lexically_normal();
  std::string relative;
  if (lies_inside_project(base, full)) {
    for (const auto& part : components(full.lexically_relative(base))) {
      if (!relative.empty()) relative += '/';
      relative += part.string();
    }
  }
  auto st = common::sql::Statement::prepare(
      conn,
      "SELECT 1 FROM document_pages WHERE document_id <> ?1 AND stored_path IN (?2, ?3, ?4) LIMIT 1");
  if (!st) return common::fail(st.error());
  if (auto bound = st->bind_all(document_id, stored_path, relative, full.string()); !bound)
    return common::fail(bound.error());
  return st->step();
}

}  // namespace

common::Status remove_document_files(common::sql::Connection& conn, const std::string& root,
                                     const std::string& document_id) {
  auto pages = db::list_document_pages(conn, document_id);
  if (!pages) return common::fail(pages.error());
  const fs::path base = absolute_project_root(root);
  for (const auto& page : *pages) {
    auto shared = named_by_other_document(conn, base, page.stored_path, document_id);
    if (!shared) return common::fail(shared.error());
    if (*shared) continue;
    if (auto removed = remove_stored_file(root, page.stored_path); !removed) return removed;
  }
  return {};
}

}  // namespace app
