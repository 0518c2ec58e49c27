#include "core/operations/document_removal.hpp"

#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/fs.hpp"
#include "core/catalogue/document_delete.hpp"
#include "core/catalogue/document_list_json.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"
#include "core/operations/file_transaction.hpp"
#include "core/project/containment.hpp"
#include "core/project/file_removal.hpp"
#include "core/project/folder_aside.hpp"
#include "core/project/project_paths.hpp"

namespace operations {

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
  // Below the normal root a plain stored path is already in normal form.
  if (project::is_plain_stored_path(stored_path)) return project::file_path_text(base_.native(), stored_path);
  return project::resolve_stored_path(base_, stored_path).lexically_normal().string();
}

namespace {

// Adds `value` to the short list unless it is there.
void add_once(std::vector<std::string>& list, const std::string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

common::Result<PageFileUsers> PageFileUsers::load(common::sql::Connection& conn, const fs::path& root,
                                                  const std::vector<std::string>& document_ids) {
  auto pages = catalogue::list_pages_of_documents(conn, document_ids);
  if (!pages) return fail(pages.error());
  return load(conn, root, document_ids, *pages);
}

common::Result<PageFileUsers> PageFileUsers::load(common::sql::Connection& conn, const fs::path& root,
                                                  const std::vector<std::string>& document_ids,
                                                  const std::vector<std::vector<records::DocumentPage>>& pages) {
  PageFileUsers users;
  users.base_ = project::absolute_project_root(root);
  // Only rows naming a file of the same name can name the same file: the pass keeps just those.
  std::unordered_set<std::string_view> names;
  for (size_t i = 0; i < document_ids.size() && i < pages.size(); ++i)
    for (const auto& page : pages[i]) names.emplace(stored_file_name(page.stored_path));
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
    add_once(users.files_[*document], file);
    add_once(users.users_[std::move(file)], *document);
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
    if (auto it = users_.find(file); it != users_.end()) std::erase(it->second, document_id);
  files_.erase(named);
}

common::Status remove_document_files(common::sql::Connection& conn, const fs::path& root,
                                     const std::string& document_id, const PageFileUsers& users) {
  auto pages = catalogue::list_document_pages(conn, document_id);
  if (!pages) return fail(pages.error());
  for (const auto& page : *pages) {
    if (users.used_by_other(page.stored_path, document_id)) continue;
    if (auto removed = project::remove_stored_file(root, page.stored_path); !removed) return removed;
  }
  return {};
}

namespace {

// The folder of a file whose path is absolute and normal, as parent_path() gives it.
std::string folder_text_of(const fs::path& file) {
  const std::string& text = file.native();
  const size_t cut = text.rfind('/');
  if (cut == std::string::npos) return {};
  return cut == 0 ? std::string("/") : text.substr(0, cut);
}

// A page file the deletion takes away: renamed aside before the rows go, removed after.
struct Removal {
  fs::path file;
  fs::path aside;
  std::string stored;
  std::string page_id;
};

// A folder whose every file the deletion takes away: renamed aside whole, removed after.
struct FolderRemoval {
  fs::path folder;
  fs::path aside;
  std::string page_id;  // a page whose file lies in it: its row shows whether the rows went
  std::string stored;
  std::vector<Removal> files;  // its files, taken one by one should it hold more by the time it goes
};

// The files deleting the documents removes: each once, and only those no other document names.
common::Result<std::vector<Removal>> plan_removals(const fs::path& root, const std::vector<std::string>& ids,
                                                   const std::vector<std::vector<records::DocumentPage>>& pages,
                                                   const PageFileUsers& users) {
  std::vector<Removal> out;
  std::unordered_set<std::string> planned;
  project::ProjectContainment project(root);
  // The names set aside, chosen in each folder as it was before anything is set aside.
  std::unordered_map<std::string, project::FreeTargets> asides;
  for (size_t i = 0; i < ids.size(); ++i) {
    for (const auto& page : pages[i]) {
      if (users.used_by_other(page.stored_path, ids[i])) continue;
      auto file = project::removable_stored_file(project, page.stored_path);
      if (!file) continue;
      if (!planned.insert(file->native()).second) continue;
      // Distinct files of one folder have distinct names, so their names set aside differ too.
      const std::string folder = folder_text_of(*file);
      auto [targets, fresh] = asides.try_emplace(folder, fs::path(folder));
      std::string name(std::string_view(file->native()).substr(folder.size() + (folder == "/" ? 0 : 1)));
      fs::path aside(project::file_path_text(folder, targets->second.take_name(name + ".removed")));
      out.push_back({std::move(*file), std::move(aside), page.stored_path, page.id});
    }
  }
  return out;
}

constexpr std::string_view kRemovedMark = ".removed";

// Whether the folder holds the files of `names` and nothing else.
bool holds_only(const fs::path& folder, const std::unordered_set<std::string_view>& names) {
  auto held = project::names_in_plain_folder(folder);
  if (!held || held->size() != names.size()) return false;
  for (const auto& name : *held)
    if (!names.contains(name)) return false;
  return true;
}

// Whether the folder can go whole: a folder itself (no link to one), strictly inside the project,
// holding the files of `names` and nothing else.
bool goes_whole(const fs::path& root, const std::string& folder, const std::unordered_set<std::string_view>& names) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (!project::is_inside_project(root, fs::path(folder))) return false;
  return holds_only(fs::path(folder), names);
}

// The names of the files, each in its folder.
std::unordered_set<std::string_view> names_of(const std::vector<Removal>& files) {
  std::unordered_set<std::string_view> names;
  for (const auto& r : files) {
    const std::string_view text = r.file.native();
    names.insert(text.substr(text.rfind('/') + 1));
  }
  return names;
}

// Takes out of `plan` the files of each folder that holds nothing else, answering those folders
// instead: one rename sets thousands of a supply's files aside.
std::vector<FolderRemoval> take_whole_folders(const fs::path& root, std::vector<Removal>& plan) {
  std::unordered_map<std::string, std::unordered_set<std::string_view>> names;
  for (const auto& r : plan) {
    const std::string folder = folder_text_of(r.file);
    names[folder].insert(std::string_view(r.file.native()).substr(folder.size() + (folder == "/" ? 0 : 1)));
  }
  std::vector<FolderRemoval> out;
  std::unordered_set<std::string> whole;
  // The names set aside, chosen in each parent as it was before anything is set aside.
  std::unordered_map<std::string, project::FreeTargets> asides;
  for (const auto& r : plan) {
    const std::string folder = folder_text_of(r.file);
    if (whole.contains(folder) || !names.contains(folder)) continue;
    if (!goes_whole(root, folder, names[folder])) {
      names.erase(folder);
      continue;
    }
    const fs::path path(folder);
    // A name at the length limit has no room for the mark: its files go one by one.
    if (path.filename().native().size() + kRemovedMark.size() > NAME_MAX) continue;
    const std::string parent = folder_text_of(path);
    auto [targets, fresh] = asides.try_emplace(parent, fs::path(parent));
    const std::string name = targets->second.take_name(path.filename().native() + std::string(kRemovedMark));
    fs::path aside(project::file_path_text(parent, name));
    out.push_back({path, std::move(aside), r.page_id, r.stored, {}});
    whole.insert(folder);
  }
  if (whole.empty()) return out;
  std::unordered_map<std::string, FolderRemoval*> by_folder;
  for (auto& f : out) by_folder.emplace(f.folder.native(), &f);
  std::vector<Removal> rest;
  for (auto& r : plan) {
    auto it = by_folder.find(folder_text_of(r.file));
    (it == by_folder.end() ? rest : it->second->files).push_back(std::move(r));
  }
  plan = std::move(rest);
  return out;
}

}  // namespace

// What a deletion has left to do once its rows are gone.
struct RemovalsLeft::State {
  fs::path root;
  FileTransaction transaction;
  common::fs::FolderSteps steps;
  std::vector<Removal> files;
  std::vector<FolderRemoval> folders;
  explicit State(const fs::path& r) : root(r), transaction(r) {}
};

RemovalsLeft::RemovalsLeft() = default;
RemovalsLeft::RemovalsLeft(std::unique_ptr<State> state) : state_(std::move(state)) {}
RemovalsLeft::RemovalsLeft(RemovalsLeft&&) noexcept = default;
RemovalsLeft& RemovalsLeft::operator=(RemovalsLeft&& o) noexcept {
  if (this != &o) {
    finish();
    state_ = std::move(o.state_);
  }
  return *this;
}
RemovalsLeft::~RemovalsLeft() { finish(); }

void RemovalsLeft::finish() noexcept {
  if (!state_) return;
  const std::unique_ptr<State> s = std::move(state_);
  bool removed_all = true;
  try {
    // One file of each folder that lost files: the folders left empty go once all are removed,
    // not looked into again after every file.
    std::vector<fs::path> emptied;
    std::unordered_set<std::string> seen;
    for (const auto& r : s->files) {
      if (!s->steps.remove_file(r.aside.native())) {
        removed_all = false;
        continue;
      }
      if (seen.insert(folder_text_of(r.file)).second) emptied.push_back(r.file);
    }
    for (const auto& f : s->folders) {
      if (!project::remove_folder_set_aside(f.aside)) {
        removed_all = false;
        continue;
      }
      // The folder's own name stands for a file in its parent: the parents it left empty go.
      emptied.push_back(f.folder);
    }
    for (const fs::path& file : emptied) project::remove_empty_folders_above(s->root, file);
  } catch (...) {
    removed_all = false;
  }
  // What could not be removed now goes at the next open.
  if (!removed_all) s->transaction.abandon_record();
  else s->transaction.close_record();
}

namespace {

// Deletes the documents (and the group, when given) with their files, as one change: each file
// (or a folder holding only such files) is renamed aside first, so a file that cannot be taken
// away leaves every row and file as it was; the rows go in one transaction. What was set aside is
// left to remove once it has committed.
common::Result<RemovalsLeft> delete_documents(common::sql::Connection& conn, const fs::path& root,
                                              const std::optional<std::string>& group_id,
                                              std::vector<std::string> ids) {
  auto& files = common::fs::current();
  auto left = std::make_unique<RemovalsLeft::State>(root);
  // Thousands of files of a few folders: each folder's path is walked once, not at every step.
  common::fs::FolderSteps& steps = left->steps;
  FileTransaction& transaction = left->transaction;
  FileIntent& intent = transaction.intent();
  auto written = common::sql::with_write_transaction(conn, [&]() -> common::Status {
    if (group_id) {
      auto documents = catalogue::readable_group_document_ids(conn, *group_id);
      if (!documents) return fail(documents.error());
      for (auto& id : *documents) ids.push_back(std::move(id));
    }
    auto pages = catalogue::list_pages_of_documents(conn, ids);
    if (!pages) return fail(pages.error());
    auto users = PageFileUsers::load(conn, root, ids, *pages);
    if (!users) return fail(users.error());
    // Files that only the deleted documents name go with them.
    for (const auto& id : ids) users->forget(id);
    auto plan = plan_removals(root, ids, *pages, *users);
    if (!plan) return fail(plan.error());
    // A deleted group's supply folder that holds only its files goes whole.
    std::vector<FolderRemoval> folders;
    if (group_id) folders = take_whole_folders(root, *plan);
    for (const auto& f : folders) intent.folder_removal(f.folder, f.aside, f.page_id, f.stored);
    for (const auto& r : *plan) intent.removal(r.file, r.aside, r.stored);
    if (auto recorded = transaction.record(); !recorded) return recorded;
    for (auto& f : folders) {
      if (auto moved = files.rename_new(f.folder, f.aside); !moved) return moved;
      transaction.renamed(f.folder, f.aside);
      if (holds_only(f.aside, names_of(f.files))) {
        left->folders.push_back(std::move(f));
        continue;
      }
      // Something put into the folder since it was judged would go with it: the folder comes
      // back, and its files go one by one.
      if (auto back = files.rename(f.aside, f.folder); !back) return back;
      transaction.forget_last_undo();
      for (const auto& r : f.files) intent.removal(r.file, r.aside, r.stored);
      if (auto recorded = transaction.record(); !recorded) return recorded;
      for (auto& r : f.files) plan->push_back(std::move(r));
    }
    for (auto& r : *plan) {
      if (auto moved = steps.rename(r.file.native(), r.aside.native()); !moved) return moved;
      transaction.renamed(r.file, r.aside);
      left->files.push_back(std::move(r));
    }
    if (auto deleted = catalogue::delete_document_records(conn, ids); !deleted) return deleted;
    if (group_id)
      if (auto deleted = catalogue::delete_group_record(conn, *group_id); !deleted) return deleted;
    return transaction.before_commit();
  });
  if (!written) {
    transaction.roll_back();
    return fail(written.error());
  }
  // What was set aside is removed by the RemovalsLeft, after the caller's answer.
  transaction.rows_committed();
  return RemovalsLeft(std::move(left));
}

}  // namespace

common::Status delete_document_with_files(common::sql::Connection& conn, const fs::path& root,
                                          const std::string& document_id) {
  auto left = delete_documents(conn, root, std::nullopt, {document_id});
  if (!left) return fail(left.error());
  left->finish();
  return {};
}

common::Result<RemovalsLeft> delete_group_leaving_removals(common::sql::Connection& conn, const fs::path& root,
                                                           const std::string& group_id) {
  // The rows of every document go in one transaction, so there is one commit to flush.
  return delete_documents(conn, root, group_id, {});
}

common::Status delete_group_with_documents(common::sql::Connection& conn, const fs::path& root,
                                           const std::string& group_id) {
  auto left = delete_group_leaving_removals(conn, root, group_id);
  if (!left) return fail(left.error());
  left->finish();
  return {};
}

}  // namespace operations
