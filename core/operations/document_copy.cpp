/*
 * Copies saved documents into a group under one FileTransaction write lock. The documents are
 * chosen, the copies are numbered from the next free document id, and one target file is planned
 * per distinct source page file; then the files are copied and the document and page rows are
 * inserted. plan_copies touches nothing, while copy_planned_files checks every copy and records
 * the whole intent before making any, marking each file made as it goes. commit_document_copies
 * writes the rows last. On rollback, the folder made by the preparation is removed after the
 * copies.
 */
#include "core/operations/document_copy.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <map>

#include "common/clock.hpp"
#include "common/fs.hpp"
#include "common/io_error.hpp"
#include "common/text.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/document_store.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"
#include "core/operations/documents_into_group.hpp"
#include "core/operations/file_transaction.hpp"
#include "core/operations/group_folders.hpp"
#include "core/project/containment.hpp"
#include "core/project/project_paths.hpp"

namespace operations {

using common::fail;
using common::Result;
using common::Status;
using std::filesystem::path;

namespace {

// A copy already chosen within one document: its file name and project-relative stored path,
// reused by each page row naming the same source.
struct CopiedFile {
  std::string filename;
  std::string stored_path;
};

// The number of a "DOC-" id, as the copy's consecutive ids are counted from it.
Result<int32_t> document_number(std::string_view id) {
  constexpr std::string_view prefix = "DOC-";
  if (id.substr(0, prefix.size()) != prefix) return fail(fmt::format("Invalid document id: {}", id));
  std::string_view digits = id.substr(prefix.size());
  int32_t n = 0;
  // from_chars must consume every character after the prefix: "DOC-42" gives 42, while "DOC-",
  // "DOC-7a", "doc-7" or a number too large for int32_t fail with the same message.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size())
    return fail(fmt::format("Invalid document id: {}", id));
  return n;
}

// One file to copy: from the source page file to a name in the target folder chosen up front.
struct PlannedCopy {
  path source;
  path target;
  std::string stored;  // the target as the page rows name it
};

// Plans every copy: the new rows and the file each copy goes to; touches nothing.
Result<std::vector<DocumentCopy>> plan_copies(common::sql::Connection& conn, const path& root,
                                              const std::vector<records::Document>& docs, const path& folder,
                                              int32_t first_sort_order, int32_t first_number,
                                              std::vector<PlannedCopy>& files) {
  std::vector<DocumentCopy> copies;
  copies.reserve(docs.size());
  // Every target picked so far across all documents, so two copies planned in this call never get
  // the same name before any of them exists on disk.
  std::vector<path> chosen;
  for (size_t k = 0; k < docs.size(); ++k) {
    const auto offset = static_cast<int64_t>(k);
    // Checked in 64 bits: with first_number 2147483646 and three documents, k = 2 gives
    // 2147483648, which does not fit, so the whole plan fails.
    if (first_number + offset > std::numeric_limits<int32_t>::max() ||
        first_sort_order + offset > std::numeric_limits<int32_t>::max())
      return fail("Document number out of range");
    DocumentCopy copy{docs[k],
                      catalogue::format_document_id(first_number + offset),
                      static_cast<int32_t>(first_sort_order + offset),
                      {}};
    auto pages = catalogue::list_document_pages(conn, copy.document.id);
    if (!pages) return fail(pages.error());
    // Page rows of one document that name one file (a PDF's pages) share one copy of it.
    std::map<path, CopiedFile> copied;
    for (const auto& page : *pages) {
      const path source = project::resolve_stored_path(root, page.stored_path).lexically_normal();
      auto it = copied.find(source);
      if (it == copied.end()) {
        if (!common::fs::is_file(source)) return fail("File not found: " + common::fs::path_text(source));
        const std::string name = source.filename().native();
        if (name.empty() || !common::is_valid_utf8(name))
          return fail("Invalid source filename: " + common::fs::path_text(source));
        path target = project::unique_copy_path(folder, name, project::NameStyle::Bracket, chosen);
        chosen.push_back(target);
        auto stored = project::to_project_relative_path(root, target);
        if (!stored) return fail(stored.error());
        files.push_back({source, target, *stored});
        it = copied.emplace(source, CopiedFile{target.filename().native(), std::move(*stored)}).first;
      }
      records::DocumentPage row;
      // Each copied page keeps its source page number, so its id is made from the new document id
      // and that number.
      row.id = catalogue::make_page_id(copy.new_id, page.page_num);
      row.document_id = copy.new_id;
      row.page_num = page.page_num;
      row.filename = it->second.filename;
      row.stored_path = it->second.stored_path;
      row.is_pdf = page.is_pdf;
      row.file_size = page.file_size;
      copy.pages.push_back(std::move(row));
    }
    copies.push_back(std::move(copy));
  }
  return copies;
}

// Copies each planned file to exactly its chosen name, recorded together first.
Status copy_planned_files(const std::vector<PlannedCopy>& files, FileTransaction& transaction) {
  // Judged as every copy is, all before the first: a refusal leaves nothing to take back.
  for (const auto& file : files)
    if (auto inside = transaction.check_copy(file.source, file.target); !inside) return inside;
  // Every target joins the intent and is recorded before the first copy; a failed record returns
  // before anything is copied.
  for (const auto& file : files) transaction.intent().made(file.target, file.stored);
  if (auto recorded = transaction.record(); !recorded) return recorded;
  auto& fs = common::fs::current();
  for (const auto& file : files) {
    if (auto dir = fs.create_dirs(file.target.parent_path()); !dir) return dir;
    // A false result means the name was taken, and the call fails with the EEXIST text; copies
    // made earlier in the loop are already marked made.
    auto copied = fs.copy_file_new(file.source, file.target);
    if (!copied) return fail(copied.error());
    // Taken since it was chosen, by something other than this program (which holds the lock).
    if (!*copied) return fail(common::io_error_text(EEXIST));
    // Marked only after the copy succeeded, so a rollback deletes just the files this call
    // created.
    transaction.made(file.target);
  }
  return {};
}

}  // namespace

Result<std::vector<records::Document>> copy_documents_into_group(common::sql::Connection& conn, const path& root,
                                                                 const std::vector<std::string>& ids,
                                                                 const std::string& target_group_id) {
  // Refused before any transaction opens, whereas the choose-based overload returns an empty list
  // for no ids.
  if (ids.empty()) return fail("No documents selected");
  return copy_documents_into_group(conn, root, [&]() -> Result<CopyChoice> {
    return CopyChoice{ids, target_group_id};
  });
}

Result<std::vector<records::Document>> copy_documents_into_group(common::sql::Connection& conn, const path& root,
                                                                 const std::function<Result<CopyChoice>()>& choose) {
  FileTransaction transaction(root);
  // Declared outside the run's lambda because the rollback callback captures it by reference.
  std::optional<DocumentsIntoGroup> prepared;
  // Planned, copied and written under one write lock: the new ids stay free until the rows take
  // them.
  return transaction.run(conn, [&]() -> Result<std::vector<records::Document>> {
    auto chosen = choose();
    if (!chosen) return fail(chosen.error());
    if (chosen->ids.empty()) return std::vector<records::Document>{};
    auto into = prepare_documents_into_group(conn, root, chosen->ids, chosen->target_group_id);
    if (!into) return fail(into.error());
    prepared = *into;
    // Undone last: the folder holds the copies until they go.
    transaction.on_roll_back([&] { remove_made_folder(*prepared); });
    // Read under the write lock, so the numbers counted on from it stay free until the rows are
    // inserted; if its number is 100, two documents become 100 and 101.
    auto next_id = catalogue::next_document_id(conn);
    if (!next_id) return fail(next_id.error());
    auto first_number = document_number(*next_id);
    if (!first_number) return fail(first_number.error());

    std::vector<PlannedCopy> files;
    // files receives one entry per distinct source file per document, and the sort orders continue
    // from first_sort_order.
    auto copies = plan_copies(conn, root, into->docs, into->folder, into->first_sort_order, *first_number, files);
    if (!copies) return fail(copies.error());
    if (auto copied = copy_planned_files(files, transaction); !copied) return fail(copied.error());
    // The rows come last, after every file is in place; a failure here fails the run, which takes
    // the copies back.
    return commit_document_copies(conn, *copies, into->target.id);
  });
}

Result<std::vector<records::Document>> commit_document_copies(common::sql::Connection& conn,
                                                              const std::vector<DocumentCopy>& copies,
                                                              const std::string& target_group_id) {
  // The two statements are prepared once and reset before each bind, so one prepared insert serves
  // every row.
  return [&]() -> Result<std::vector<records::Document>> {
    // One timestamp for the whole call, so every document and page row written here carries the
    // same time.
    const std::string now = common::utc_now_text();
    auto insert_document = common::sql::Statement::prepare(conn, catalogue::insert_document_sql());
    if (!insert_document) return fail(insert_document.error());
    auto insert_page = common::sql::Statement::prepare(conn, catalogue::insert_page_sql());
    if (!insert_page) return fail(insert_page.error());

    std::vector<records::Document> out;
    out.reserve(copies.size());
    for (const auto& copy : copies) {
      // Starts from the source's fields; only id, group, position and both timestamps are
      // replaced.
      records::Document written = copy.document;
      written.id = copy.new_id;
      written.group_id = target_group_id;
      written.sort_order = copy.sort_order;
      written.created_at = now;
      written.updated_at = now;
      insert_document->reset();
      if (auto b = catalogue::bind_document_row(*insert_document, written); !b) return fail(b.error());
      if (auto r = insert_document->run(); !r) return fail(r.error());
      for (const auto& page : copy.pages) {
        insert_page->reset();
        if (auto b = catalogue::bind_new_page_row(*insert_page, page, copy.new_id, now); !b) return fail(b.error());
        if (auto r = insert_page->run(); !r) return fail(r.error());
      }
      out.push_back(std::move(written));
    }
    return out;
  }();
}

}  // namespace operations
