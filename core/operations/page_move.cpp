#include "core/operations/page_move.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "common/clock.hpp"
#include "common/fs.hpp"
#include "core/catalogue/document_delete.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/document_store.hpp"
#include "core/catalogue/document_updates.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"
#include "core/operations/file_transaction.hpp"
#include "core/operations/group_folders.hpp"
#include "core/pdf/page_count.hpp"
#include "core/pdf/pdf_page_cut.hpp"
#include "core/project/containment.hpp"
#include "core/project/file_moves.hpp"
#include "core/project/project_paths.hpp"

namespace operations {

using common::fail;
using common::Result;
using common::Status;
using std::filesystem::path;

namespace {

// Removes files a failed step may have left at names chosen free for this call.
void remove_leftovers(std::initializer_list<path> files) {
  for (const auto& file : files)
    if (!file.empty() && common::fs::exists(file)) (void)common::fs::current().remove_file(file);
}

Result<records::Document> read_document(common::sql::Connection& conn, const std::string& id) {
  auto doc = catalogue::get_document(conn, id);
  if (!doc) return fail(doc.error());
  if (!*doc) return fail(fmt::format("Document not found: {}", id));
  return std::move(**doc);
}

Result<records::Group> read_supply(common::sql::Connection& conn, const std::string& id) {
  auto group = catalogue::get_group(conn, id);
  if (!group) return fail(group.error());
  if (!*group) return fail(fmt::format("Supply not found: {}", id));
  return std::move(**group);
}

// The path as the file system reaches it: absolute, "." and ".." resolved in the text.
path absolute_file(const path& p) {
  std::error_code ec;
  path abs = std::filesystem::absolute(p, ec);
  return (ec ? p : abs).lexically_normal();
}

// Whether page rows of other documents name the file too, in whatever form they store its path
// (relative or absolute, "/" or "\"); such a file cannot be rewritten.
Result<bool> named_by_other_documents(common::sql::Connection& conn, const path& root, const path& file,
                                      const std::string& document_id) {
  // Only rows whose stored path ends in the file's name can name it.
  const std::string name = common::fs::path_text(file.filename());
  auto st = common::sql::Statement::prepare(
      conn,
      "SELECT stored_path FROM document_pages WHERE document_id <> ?1 AND length(stored_path) >= length(?2) "
      "AND substr(stored_path, length(stored_path) - length(?2) + 1) = ?2");
  if (!st) return fail(st.error());
  if (auto b = st->bind_all(document_id, name); !b) return fail(b.error());
  const path target = absolute_file(file);
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) return false;
    auto stored = st->text(0);
    if (!stored) return fail(stored.error());
    if (absolute_file(project::resolve_stored_path(root, *stored)) == target) return true;
  }
}

// Cuts the page out of the PDF that other pages of its document share: the page alone goes to
// `target`; the shared PDF is replaced by itself without the page (its former bytes kept aside),
// so that the pages after it, renumbered, still show their own content. A PDF that other
// documents name too, that lies outside the project (an absolute stored path), or that the page
// number lies outside of, is left as it is.
Status cut_out_shared_pdf_page(common::sql::Connection& conn, const path& root, const records::DocumentPage& page,
                               const path& source, const path& target, const std::string& stored,
                               FileTransaction& files, std::optional<path>& rewritten) {
  auto foreign = named_by_other_documents(conn, root, source, page.document_id);
  if (!foreign) return fail(foreign.error());
  auto& intent = files.intent();
  const path folder = source.parent_path();
  const std::string name = source.filename().string();
  std::optional<path> rest;
  path backup;
  intent.made(target, stored);
  if (!*foreign && project::is_inside_project(root, source)) {
    rest = project::unique_target_path(folder, name + ".new", {target});
    backup = project::unique_target_path(folder, name + ".bak", {target, *rest});
    auto rest_stored = project::to_project_relative_path(root, *rest);
    if (!rest_stored) return fail(rest_stored.error());
    intent.made(*rest, *rest_stored);
    intent.set_aside(source, backup, page.id, stored);
  }
  if (auto recorded = files.record(); !recorded) return recorded;

  // Whatever the cut leaves at the names chosen free for it goes when the move fails.
  files.made(target);
  if (rest) files.on_roll_back([rest] { remove_leftovers({*rest}); });
  auto cut = pdf::cut_out_pdf_page(source, page.page_num, target, rest);
  if (!cut) return fail(cut.error());
  if (*cut != pdf::PdfRest::Written) {
    // The shared PDF still holds the page: the pages left keep their places in it.
    remove_leftovers({rest.value_or(path())});
    return {};
  }

  auto& fs = common::fs::current();
  if (auto kept = fs.rename(source, backup); !kept) return fail(kept.error());
  // Put back over the rewritten PDF on failure; removed once the rows are committed.
  files.renamed(source, backup);
  files.remove_once_committed(backup);
  if (auto placed = fs.rename(*rest, source); !placed) return fail(placed.error());
  files.flush_before_commit(source);
  rewritten = source;
  return {};
}

// Whether the page, the only row naming its PDF, stands for one page of it: a later page of a PDF
// of several pages, the rest of which went to other documents before. Such a row shows that page
// alone; page 1 of a PDF named by one row stands for the whole file, as the viewer shows it.
bool lone_page_of_larger_pdf(const records::DocumentPage& page, const path& source) {
  if (!page.is_pdf || page.page_num < 2) return false;
  auto count = pdf::count_pdf_pages(source);
  return count && *count >= page.page_num;
}

// Cuts the page out of a PDF no other row of its document names: the page alone goes to `target`.
// The PDF itself is then named by no row; unless other documents name it, or it lies outside the
// project, it is set aside and removed once the rows are committed.
Status cut_out_lone_pdf_page(common::sql::Connection& conn, const path& root, const records::DocumentPage& page,
                             const path& source, const path& target, const std::string& stored,
                             FileTransaction& files) {
  auto foreign = named_by_other_documents(conn, root, source, page.document_id);
  if (!foreign) return fail(foreign.error());
  auto& intent = files.intent();
  const bool remove_source = !*foreign && project::is_inside_project(root, source);
  path aside;
  intent.made(target, stored);
  if (remove_source) {
    aside = project::unique_target_path(source.parent_path(), source.filename().native() + ".removed", {target});
    intent.removal(source, aside, page.stored_path);
  }
  if (auto recorded = files.record(); !recorded) return recorded;
  files.made(target);
  auto cut = pdf::cut_out_pdf_page(source, page.page_num, target, std::nullopt);
  if (!cut) return fail(cut.error());
  if (remove_source) {
    if (auto kept = common::fs::current().rename(source, aside); !kept) return fail(kept.error());
    files.renamed(source, aside);
    files.remove_once_committed(aside);
  }
  return {};
}

// Brings the page's file into the target folder; answers the page's new stored path.
Result<std::string> place_page_file(common::sql::Connection& conn, const path& root, const records::DocumentPage& page,
                                    bool shared, bool lone, const path& folder, FileTransaction& files,
                                    std::vector<project::PageMove>& renamed, std::optional<path>& rewritten) {
  const path source = project::resolve_stored_path(root, page.stored_path);
  if (!common::fs::is_file(source)) return fail(fmt::format("Файл листа не найден: {}", page.stored_path));
  const path target = project::unique_target_path(folder, page.filename, {});
  // Checked before any file moves, so a refusal leaves nothing to put back.
  auto stored = project::to_project_relative_path(root, target);
  if (!stored) return fail(stored.error());

  if (!shared && lone) {
    if (auto cut = cut_out_lone_pdf_page(conn, root, page, source, target, *stored, files); !cut)
      return fail(cut.error());
  } else if (!shared) {
    if (target.lexically_normal() != source.lexically_normal()) {
      renamed.assign(1, project::PageMove{page.id, source.native(), target.native(), *stored});
      if (auto moved = files.move(renamed); !moved) return fail(moved.error());
    }
  } else if (!page.is_pdf) {
    if (auto copied = files.copy(source, target, *stored); !copied) return fail(copied.error());
  } else if (auto cut = cut_out_shared_pdf_page(conn, root, page, source, target, *stored, files, rewritten); !cut) {
    return fail(cut.error());
  }
  return std::move(*stored);
}

}  // namespace

Result<records::Document> relocate_saved_page(common::sql::Connection& conn, const path& root,
                                              const std::string& source_document_id, int32_t page_num,
                                              const std::optional<std::string>& target_document_id,
                                              const std::optional<std::string>& target_group_id) {
  // Outlive the transaction: the rename done is undone from it.
  std::vector<project::PageMove> renamed;
  std::optional<path> rewritten;
  FileTransaction files(root);
  // Read, planned, done and written under one write lock: a deferred transaction that reads and
  // then writes could not wait for another connection's lock, and would fail at once.
  auto moved = files.run(conn, [&]() -> Result<std::string> {
    auto source = read_document(conn, source_document_id);
    if (!source) return fail(source.error());
    if (target_document_id && *target_document_id == source_document_id)
      return fail(std::string(kPageAlreadyInDocument));
    if (!source->group_id) return fail(std::string(kDocumentWithoutGroup));

    auto pages = catalogue::list_document_pages(conn, source->id);
    if (!pages) return fail(pages.error());
    auto page_it = std::find_if(pages->begin(), pages->end(),
                                [&](const records::DocumentPage& p) { return p.page_num == page_num; });
    if (page_it == pages->end()) return fail(fmt::format("Страница не найдена: №{}", page_num));
    const records::DocumentPage page = *page_it;

    std::optional<records::Document> new_document_from;
    std::string target_id;
    Result<records::Group> group = fail(std::string());
    if (target_document_id) {
      auto target = read_document(conn, *target_document_id);
      if (!target) return fail(target.error());
      if (!target->group_id) return fail(std::string(kDocumentWithoutGroup));
      group = read_supply(conn, *target->group_id);
      target_id = target->id;
    } else {
      group = read_supply(conn, target_group_id.value_or(*source->group_id));
      new_document_from = *source;
    }
    if (!group) return fail(group.error());

    const bool shared = std::any_of(pages->begin(), pages->end(), [&](const records::DocumentPage& p) {
      return p.id != page.id && p.stored_path == page.stored_path;
    });
    // An incoming group keeps the page's file where it is, unless the source's other pages share
    // that file: a shared PDF page must be cut out or both documents would show wrong pages, and a
    // shared image is copied so that confirming the group later cannot take the file from the source.
    // A lone later page of a PDF is cut out too: in its new place it would show the PDF's first page.
    const path source_file = project::resolve_stored_path(root, page.stored_path);
    const bool lone = !shared && common::fs::is_file(source_file) && lone_page_of_larger_pdf(page, source_file);
    const bool separate_into_incoming = group->is_incoming && (shared || lone) && common::fs::is_file(source_file);

    std::optional<std::string> new_stored_path;
    if (!group->is_incoming || separate_into_incoming) {
      // Judged before the target's folder is made: a file renamed whole is reached as the entry,
      // one a page is cut or copied out of as what it leads to.
      auto reached = !shared && !lone ? files.check_entry(source_file) : files.check_read(source_file);
      if (!reached) return fail(reached.error());
      auto folder = resolve_group_folder(conn, root, *group);
      if (!folder) return fail(folder.error());
      auto stored = place_page_file(conn, root, page, shared, lone, *folder, files, renamed, rewritten);
      if (!stored) return fail(stored.error());
      new_stored_path = std::move(*stored);
    }

    std::optional<RemovedPdfPage> removed;
    if (rewritten) removed = RemovedPdfPage{*rewritten, page.page_num};
    return commit_page_move(conn, root, new_document_from, group->id, target_id, page.id, new_stored_path, source->id,
                            removed);
  });
  if (!moved) return fail(moved.error());
  return read_document(conn, *moved);
}

Result<std::string> commit_page_move(common::sql::Connection& conn, const path& root,
                                     const std::optional<records::Document>& new_document_from,
                                     const std::string& target_group_id, const std::string& target_document_id,
                                     const std::string& page_id, const std::optional<std::string>& new_stored_path,
                                     const std::string& source_document_id,
                                     const std::optional<RemovedPdfPage>& removed) {
  return [&]() -> Result<std::string> {
    const std::string now = common::utc_now_text();
    std::string target_id = target_document_id;
    if (new_document_from) {
      auto id = catalogue::next_document_id(conn);
      if (!id) return fail(id.error());
      auto sort_order = catalogue::next_document_sort_order(conn, target_group_id);
      if (!sort_order) return fail(sort_order.error());
      // A new document: the source's fields, verified, without pages until the move gives it one.
      records::Document made = *new_document_from;
      made.id = *id;
      made.group_id = target_group_id;
      made.status = "verified";
      made.page_count = 0;
      made.created_at = now;
      made.updated_at = now;
      made.sort_order = *sort_order;
      auto insert = common::sql::Statement::prepare(conn, catalogue::insert_document_sql());
      if (!insert) return fail(insert.error());
      if (auto b = catalogue::bind_document_row(*insert, made); !b) return fail(b.error());
      if (auto r = insert->run(); !r) return fail(r.error());
      target_id = std::move(*id);
    }
    auto number = catalogue::next_page_number(conn, target_id);
    if (!number) return fail(number.error());
    if (auto placed = catalogue::update_page_placement(conn, page_id, target_id, *number, new_stored_path); !placed)
      return fail(placed.error());
    // Not 1…n: a page naming a PDF of several pages must keep the number of its page there.
    if (auto r = number_pages_by_their_files(conn, root, target_id, std::nullopt); !r) return fail(r.error());
    if (auto r = number_pages_by_their_files(conn, root, source_document_id, removed); !r) return fail(r.error());
    if (auto r = catalogue::refresh_page_count(conn, target_id); !r) return fail(r.error());
    auto left = catalogue::refresh_page_count(conn, source_document_id);
    if (!left) return fail(left.error());
    if (*left == 0)
      if (auto r = catalogue::delete_document_record(conn, source_document_id); !r) return fail(r.error());
    return target_id;
  }();
}

}  // namespace operations
