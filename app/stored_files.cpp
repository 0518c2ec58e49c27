/*
 * Resolves stored page paths against the project folder, decides whether a path lies strictly
 * inside it, and deletes page files together with the folders that deletion leaves empty.
 * PageFileUsers::load first collects the file names of the pages of the documents about to be
 * deleted. It then reads every page row once and records, under each file's absolute normalised
 * path, the documents whose rows name it. remove_document_files asks used_by_other for each page
 * before calling remove_stored_file, which resolves the path against the absolute root and refuses
 * anything not strictly below it. forget drops a deleted document from every file's set, so later
 * checks stop counting it.
 */
#include "app/stored_files.hpp"

#include <set>
#include <system_error>
#include <vector>

#include "common/fs.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/pdf/page_count.hpp"
#include "core/project/project_paths.hpp"

namespace app {

namespace fs = std::filesystem;

namespace {

// The path's components after resolving "." and ".." in the text, without a trailing empty one.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> parts;
  // Empty parts are skipped because a trailing separator leaves an empty last element:
  // "/p/a/../b/" normalises to "/p/b/" and yields "/", "p", "b", "", which after the skip compares
  // equal to "/p/b".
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
  // An empty root means the working folder and a relative one is taken from it; any error gives an
  // empty path, which the callers read as "no project folder".
  fs::path absolute = root.empty() ? fs::current_path(ec) : fs::absolute(fs::path(root), ec);
  if (ec) return {};
  return absolute.lexically_normal();
}

bool lies_inside_project(const fs::path& absolute_root, const fs::path& path) {
  // Mixed forms are never compared: an empty or relative root, or a relative path, counts as
  // outside.
  if (absolute_root.empty() || !absolute_root.is_absolute() || !path.is_absolute()) return false;
  const auto root_parts = components(absolute_root);
  const auto parts = components(path);
  // A path must have more components than the root to be below it: for root "/p" (["/","p"]), "/p"
  // itself fails here, "/p/a" passes the count and the prefix, and "/pa/x" fails on "pa" != "p".
  if (parts.size() <= root_parts.size()) return false;
  for (size_t i = 0; i < root_parts.size(); ++i)
    if (parts[i] != root_parts[i]) return false;
  return true;
}

int32_t pdf_page_count(const fs::path& file) {
  auto count = pdf::count_pdf_pages(file);
  // Both a missing count and a count below 1 become 1.
  if (!count || *count < 1) return 1;
  return *count;
}

common::Status remove_stored_file(const std::string& root, std::string_view stored_path) {
  // Containment is judged against the absolute folder: a relative (or empty) root would otherwise
  // let every absolute stored path count as inside it.
  const fs::path base = absolute_project_root(root);
  // Without a usable project folder nothing is deleted, and that still counts as success.
  if (base.empty()) return {};
  // Normalised so that the containment check and the parent walk below see "a/../b" as "b";
  // otherwise parent_path would step back into "a/..".
  const fs::path full = resolve_project_path(base.string(), stored_path).lexically_normal();
  if (!lies_inside_project(base, full)) return {};

  // A path that names no file skips only the deletion and still goes on to the folder walk. A
  // failed removal is returned unchanged.
  if (common::fs::is_file(full))
    if (auto removed = common::fs::current().remove_file(full); !removed) return removed;

  // Folders the deletion left empty go too, never the project folder or anything above it.
  for (fs::path dir = full.parent_path(); lies_inside_project(base, dir); dir = dir.parent_path()) {
    // For root "/p" and file "/p/a/b/f.pdf" the walk tries "/p/a/b", then "/p/a", and stops at
    // "/p", which is not strictly inside.
    std::error_code ec;
    fs::directory_iterator entries(dir, ec);
    // An unreadable folder, or one with at least one entry, ends the walk; every folder above it
    // contains it and so cannot be empty either.
    if (ec || entries != fs::directory_iterator()) break;
    // A folder that cannot be removed ends the walk quietly; the status stays success.
    if (!common::fs::current().remove_dir(dir)) break;
  }
  return {};
}

namespace {

// The file name a stored path ends in ("/" or "\" as separators).
std::string_view stored_file_name(std::string_view stored) {
  // Either separator ends the directory part; without one the whole string is the name.
  const size_t cut = stored.find_last_of("/\\");
  return cut == std::string_view::npos ? stored : stored.substr(cut + 1);
}

}  // namespace

std::string PageFileUsers::key(std::string_view stored_path) const {
  // Keys are absolute and normalised, so "docs/x.pdf" and "/p/docs/x.pdf" under base "/p" land on
  // the same entry.
  return resolve_project_path(base_.string(), stored_path).lexically_normal().string();
}

common::Result<PageFileUsers> PageFileUsers::load(common::sql::Connection& conn, const std::string& root,
                                                  const std::vector<std::string>& document_ids) {
  PageFileUsers users;
  users.base_ = absolute_project_root(root);
  // Only rows naming a file of the same name can name the same file: the pass keeps just those.
  std::set<std::string, std::less<>> names;
  // Names are compared as views of the stored paths; a matching name is only a candidate, and the
  // exact file is decided by the key later.
  for (const auto& id : document_ids) {
    auto pages = db::list_document_pages(conn, id);
    if (!pages) return common::fail(pages.error());
    for (const auto& page : *pages) names.emplace(stored_file_name(page.stored_path));
  }
  // With no pages, no file has users, and used_by_other answers false for every path.
  if (names.empty()) return users;
  // One pass over the whole table, rather than one query per candidate name.
  auto st = common::sql::Statement::prepare(conn, "SELECT document_id, stored_path FROM document_pages");
  if (!st) return common::fail(st.error());
  for (;;) {
    auto row = st->step();
    if (!row) return common::fail(row.error());
    if (!*row) break;
    // The path column is read first, so that rows whose file name matches no candidate never read
    // their document id.
    auto stored = st->blob(1);
    if (!stored) return common::fail(stored.error());
    if (!names.contains(stored_file_name(*stored))) continue;
    auto document = st->blob(0);
    if (!document) return common::fail(document.error());
    // The rows of the documents being deleted also enter the sets, which is why used_by_other
    // skips the asking document.
    users.users_[users.key(*stored)].insert(std::move(*document));
  }
  return users;
}

bool PageFileUsers::used_by_other(std::string_view stored_path, const std::string& document_id) const {
  auto it = users_.find(key(stored_path));
  if (it == users_.end()) return false;
  // True as soon as any document other than the asker names the file; a file named only by the
  // asker, even by several of its pages, gives false.
  for (const auto& user : it->second)
    if (user != document_id) return true;
  return false;
}

void PageFileUsers::forget(const std::string& document_id) {
  // Sets left empty stay in the map and count as unused.
  for (auto& [file, documents] : users_) documents.erase(document_id);
}

common::Status remove_document_files(common::sql::Connection& conn, const std::string& root,
                                     const std::string& document_id, const PageFileUsers& users) {
  auto pages = db::list_document_pages(conn, document_id);
  if (!pages) return common::fail(pages.error());
  for (const auto& page : *pages) {
    // Shared files are skipped; for the remaining pages, the first failed deletion ends the loop.
    if (users.used_by_other(page.stored_path, document_id)) continue;
    if (auto removed = remove_stored_file(root, page.stored_path); !removed) return removed;
  }
  return {};
}

}  // namespace app
