#include "core/operations/document_removal.hpp"

#include "core/catalogue/document_delete.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"
#include "core/catalogue/relaxed_sync.hpp"
#include "core/project/containment.hpp"
#include "core/project/file_removal.hpp"
#include "core/project/project_paths.hpp"

namespace db {

namespace fs = std::filesystem;
using common::fail;

namespace {

// The file name a stored path ends in ("/" or "\" as separators).
std::string_view stored_file_name(std::string_view stored) {
  const size_t cut = stored.find_last_of("/\\");
  return cut == std::string_view::npos ? stored : stored.substr(cut + 1);
}

}  // namespace

std::string PageFileUsers::key(std::string_view stored_path) const {
  return resolve_stored_path(base_, stored_path).lexically_normal().string();
}

common::Result<PageFileUsers> PageFileUsers::load(common::sql::Connection& conn, const fs::path& root,
                                                  const std::vector<std::string>& document_ids) {
  PageFileUsers users;
  users.base_ = absolute_project_root(root);
  // Only rows naming a file of the same name can name the same file: the pass keeps just those.
  std::set<std::string, std::less<>> names;
  for (const auto& id : document_ids) {
    auto pages = list_document_pages(conn, id);
    if (!pages) return fail(pages.error());
    for (const auto& page : *pages) names.emplace(stored_file_name(page.stored_path));
  }
  if (names.empty()) return users;
  auto st = common::sql::Statement::prepare(conn, "SELECT document_id, stored_path FROM document_pages");
  if (!st) return fail(st.error());
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto stored = st->blob(1);
    if (!stored) return fail(stored.error());
    if (!names.contains(stored_file_name(*stored))) continue;
    auto document = st->blob(0);
    if (!document) return fail(document.error());
    std::string file = users.key(*stored);
    users.files_[*document].insert(file);
    users.users_[std::move(file)].insert(std::move(*document));
  }
  return users;
}

bool PageFileUsers::used_by_other(std::string_view stored_path, const std::string& document_id) const {
  auto it = users_.find(key(stored_path));
  if (it == users_.end()) return false;
  for (const auto& user : it->second)
    if (user != document_id) return true;
  return false;
}

void PageFileUsers::forget(const std::string& document_id) {
  auto named = files_.find(document_id);
  if (named == files_.end()) return;
  for (const auto& file : named->second)
    if (auto it = users_.find(file); it != users_.end()) it->second.erase(document_id);
  files_.erase(named);
}

common::Status remove_document_files(common::sql::Connection& conn, const fs::path& root,
                                     const std::string& document_id, const PageFileUsers& users) {
  auto pages = list_document_pages(conn, document_id);
  if (!pages) return fail(pages.error());
  for (const auto& page : *pages) {
    if (users.used_by_other(page.stored_path, document_id)) continue;
    if (auto removed = remove_stored_file(root, page.stored_path); !removed) return removed;
  }
  return {};
}

common::Status delete_document_with_files(common::sql::Connection& conn, const fs::path& root,
                                          const std::string& document_id) {
  auto users = PageFileUsers::load(conn, root, {document_id});
  if (!users) return fail(users.error());
  if (auto removed = remove_document_files(conn, root, document_id, *users); !removed) return removed;
  return delete_document_record(conn, document_id);
}

common::Status delete_group_with_documents(common::sql::Connection& conn, const fs::path& root,
                                           const std::string& group_id) {
  // One commit per document, as for an import: flushing each one cost seconds per thousand
  // documents, and the files removed are not flushed either.
  RelaxedSync relaxed(conn);
  auto documents = list_group_documents(conn, group_id);
  if (!documents) return fail(documents.error());
  std::vector<std::string> ids;
  for (const auto& doc : *documents) ids.push_back(doc.id);
  auto users = PageFileUsers::load(conn, root, ids);
  if (!users) return fail(users.error());
  for (const auto& doc : *documents) {
    if (auto removed = remove_document_files(conn, root, doc.id, *users); !removed) return removed;
    if (auto deleted = delete_document_record(conn, doc.id); !deleted) return deleted;
    users->forget(doc.id);
  }
  return delete_group_record(conn, group_id);
}

}  // namespace db
