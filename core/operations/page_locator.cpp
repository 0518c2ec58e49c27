/*
 * Finds a lost page file by name somewhere under the root and re-points the page rows that stored
 * the old path. locate_page_file collects the rows whose stored path matches the lost one in
 * either separator form and builds candidate names from their filenames and from the path's last
 * component. It then asks project::find_files_by_name for hits. Each hit becomes a root-relative
 * "/" path and is checked against the matched rows' ids; the first hit that no other row names is
 * written to every matched row and returned.
 */
#include "core/operations/page_locator.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/project/file_search.hpp"

namespace operations {

namespace fs = std::filesystem;
using common::fail;
using common::Result;
using common::sql::Connection;
using common::sql::Statement;

namespace {

std::string replace_all(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

// Candidates are kept as trimmed, to_lower_full keys; two names that map to one key are added
// once, and a name that trims to nothing is never added.
void add_candidate(std::vector<std::string>& names, std::string_view name) {
  std::string key = common::to_lower_full(common::trim_unicode(name));
  if (key.empty() || std::find(names.begin(), names.end(), key) != names.end()) return;
  names.push_back(std::move(key));
}

struct PageNameRow {
  std::string id;
  std::optional<std::string> filename;
};

Result<PageNameRow> read_page_name_row(const Statement& row) {
  auto id = row.text(0);
  if (!id) return fail(id.error());
  auto filename = row.opt_text(1);
  if (!filename) return fail(filename.error());
  return PageNameRow{std::move(*id), std::move(*filename)};
}

Result<std::vector<PageNameRow>> collect_page_name_rows(Connection& conn, const std::string& forward,
                                                        const std::string& as_passed) {
  auto st =
      Statement::prepare(conn, "SELECT id, filename FROM document_pages WHERE stored_path = ?1 OR stored_path = ?2");
  if (!st) return fail(st.error());
  // Both forms are bound so that a row that stored the path with "\" separators matches as well as
  // one that stored it with "/".
  if (auto b = st->bind_all(forward, as_passed); !b) return fail(b.error());
  std::vector<PageNameRow> rows;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    if (auto r = read_page_name_row(*st)) rows.push_back(std::move(*r));
  }
  return rows;
}

// The root-relative text of a hit. Hits are built by joining names onto the root, so the prefix is
// lexical.
std::string relative_stored_path(const fs::path& root, const fs::path& hit) {
  return replace_all(common::fs::path_text(hit.lexically_relative(root)), '\\', '/');
}

// True when a page row outside `own` already stores this file, by its relative path in either
// separator form or by its absolute path: re-pointing our rows there would make two documents
// share one file, and deleting one would take the other's page.
Result<bool> belongs_to_another_page(Connection& conn, const std::string& relative, const fs::path& hit,
                                     const std::set<std::string>& own) {
  auto st = Statement::prepare(conn, "SELECT id FROM document_pages WHERE stored_path IN (?1, ?2, ?3, ?4)");
  if (!st) return fail(st.error());
  // A project opened under a relative folder name walks relative hits; rows name files absolutely.
  std::error_code ec;
  // If the absolute form cannot be made, the hit's own text stands in for it in the fourth form.
  fs::path absolute = fs::absolute(hit, ec);
  if (ec) absolute = hit;
  if (auto b = st->bind_all(relative, replace_all(relative, '/', '\\'), common::fs::path_text(hit),
                            common::fs::path_text(absolute.lexically_normal()));
      !b)
    return fail(b.error());
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) return false;
    auto id = st->text(0);
    // A row whose id cannot be read counts as another page's, so the hit is passed over rather
    // than re-pointed.
    if (!id || !own.count(*id)) return true;
  }
}

}  // namespace

Result<std::optional<std::string>> locate_page_file(Connection& conn, const fs::path& root,
                                                    const std::string& stored_path) {
  const std::string forward = replace_all(stored_path, '\\', '/');
  const auto slash = forward.rfind('/');
  const std::string key = common::to_lower_full(common::trim_unicode(
      slash == std::string::npos ? std::string_view(forward) : std::string_view(forward).substr(slash + 1)));
  // A stored path that ends in a separator or in blanks has no name to search for, so nothing is
  // looked up.
  if (key.empty()) return std::optional<std::string>();

  auto rows = collect_page_name_rows(conn, forward, stored_path);
  if (!rows) return fail(rows.error());
  // The order matters: the rows' own filenames come first and the lost path's name last, and `own`
  // holds every matched id so that their rows are not taken for another document's.
  std::vector<std::string> names;
  std::set<std::string> own;
  for (const auto& row : *rows) {
    if (row.filename) add_candidate(names, *row.filename);
    own.insert(row.id);
  }
  add_candidate(names, key);

  std::vector<fs::path> hits;
  project::find_files_by_name(root, names, hits, 0);

  // Hits are tried in the order the search gives them; the first one no other row stores wins.
  for (const auto& hit : hits) {
    std::string relative = relative_stored_path(root, hit);
    auto taken = belongs_to_another_page(conn, relative, hit, own);
    if (!taken) return fail(taken.error());
    if (*taken) continue;
    for (const auto& row : *rows)
      if (auto u = catalogue::update_page_stored_path(conn, row.id, relative); !u) return fail(u.error());
    return std::optional<std::string>(std::move(relative));
  }
  return std::optional<std::string>();
}

}  // namespace operations
