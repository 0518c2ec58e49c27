#include "core/operations/document_import.hpp"

#include <iterator>
#include <optional>
#include <system_error>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/holding_groups.hpp"
#include "core/catalogue/relaxed_sync.hpp"
#include "core/operations/file_transaction.hpp"
#include "core/pdf/page_count.hpp"
#include "core/project/containment.hpp"
#include "core/project/file_kinds.hpp"
#include "core/project/project_paths.hpp"
#include "core/records/catalogue.hpp"

namespace operations {

namespace fs = std::filesystem;
using common::fail;
using common::Result;

namespace {

using records::kMaterialsSection;

}  // namespace

std::string file_stem_or_default(const std::string& path, std::string_view fallback) {
  const std::string stem = fs::path(path).stem().string();
  if (!stem.empty() && common::is_valid_utf8(stem)) {
    std::string trimmed = common::trim_unicode(stem);
    if (!trimmed.empty()) return trimmed;
  }
  return std::string(fallback);
}

std::string original_name_of(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  if (name.empty() || !common::is_valid_utf8(name)) return "unknown";
  return name;
}

Result<ImportGroups> ImportGroups::begin(common::sql::Connection& conn, const std::string& section_id,
                                         records::UploadIntent intent, const std::string& first_path) {
  ImportGroups groups(section_id, intent);
  if (intent == records::UploadIntent::OneGroup) {
    const std::string_view fallback = section_id == kMaterialsSection ? kNewSupplyName : kNewGroupName;
    auto made = catalogue::create_incoming_group(conn, section_id, file_stem_or_default(first_path, fallback));
    if (!made) return fail(made.error());
    groups.group_id_ = made->id;
  }
  return groups;
}

Result<std::string> ImportGroups::group_for(common::sql::Connection& conn, const std::string& path) {
  if (intent_ == records::UploadIntent::EachFile) {
    auto made = catalogue::create_incoming_group(conn, section_id_, file_stem_or_default(path, kNewGroupName));
    if (!made) return fail(made.error());
    return made->id;
  }
  if (!group_id_) {
    auto holding = catalogue::get_or_create_holding_group(conn, section_id_);
    if (!holding) return fail(holding.error());
    group_id_ = holding->id;
  }
  return *group_id_;
}

Result<std::string> ImportGroups::holding_group_now(common::sql::Connection& conn, const std::string& group_id) {
  if (intent_ != records::UploadIntent::Inbox) return group_id;
  auto holding = catalogue::get_or_create_holding_group(conn, section_id_);
  if (!holding) return fail(holding.error());
  group_id_ = holding->id;
  return holding->id;
}

std::vector<records::DocumentPage> imported_page_rows(const std::string& document_id, int32_t page_count,
                                                      const std::string& filename, const std::string& stored_path,
                                                      bool is_pdf, std::optional<int64_t> file_size) {
  std::vector<records::DocumentPage> pages;
  pages.reserve(static_cast<size_t>(page_count));
  for (int32_t n = 1; n <= page_count; ++n) {
    records::DocumentPage page;
    page.id = catalogue::make_page_id(document_id, n);
    page.document_id = document_id;
    page.page_num = n;
    page.filename = filename;
    page.stored_path = stored_path;
    page.is_pdf = is_pdf;
    page.file_size = file_size;
    pages.push_back(std::move(page));
  }
  return pages;
}

Result<ImportedFile> import_file(catalogue::DocumentInserter& store, const fs::path& root,
                                 const fs::path& incoming_folder, const std::string& section_id,
                                 const std::string& group_id, const std::string& document_id, const std::string& path,
                                 FileTransaction& files) {
  const std::string original_name = original_name_of(path);
  // Only the head is read: the signatures all lie within it, and the copy reads the whole file anyway.
  auto kind = project::sniff_file_head_kind(fs::path(path));
  if (!kind) return fail(kind.error());
  const std::string extension(kind->extension);
  // The copy is recorded before it is made: a kill before the row is written leaves no copy that
  // no row names after the next open. Not flushed: neither are the import's own commits.
  fs::path target = project::incoming_copy_target(root, section_id, document_id, 1, extension);
  auto target_stored = project::to_project_relative_path(root, target);
  if (!target_stored) return fail(target_stored.error());
  files.intent().made(target, *target_stored);
  if (auto recorded = files.record(); !recorded) return fail(recorded.error());
  auto stored = project::copy_into_prepared_incoming_folder(incoming_folder, section_id, document_id, 1, fs::path(path),
                                                            extension, target);
  if (!stored) return fail(stored.error());
  files.made(target);

  std::optional<int64_t> size;
  std::error_code ec;
  const auto bytes = fs::file_size(fs::path(path), ec);
  if (!ec) size = static_cast<int64_t>(bytes);

  const bool is_pdf = extension == "pdf";
  const int32_t page_count = is_pdf ? pdf::page_count_or_one(target) : 1;

  records::Document doc;
  doc.id = document_id;
  doc.group_id = group_id;
  doc.status = "pending";
  doc.page_count = page_count;
  doc.original_name = original_name;
  auto saved = store.insert_within(std::move(doc),
                                   imported_page_rows(document_id, page_count, original_name, *stored, is_pdf, size));
  if (!saved) return fail(saved.error());
  return ImportedFile{std::move(*saved), size};
}

namespace {

// A batch ends after this many files, or once its files hold this many bytes: large enough that
// the disk flushes many copies at once (a flush per file, each waiting for the disk, cost more
// than the copying; batches of 8 MB already took half of that away, 32 MB nearly all), small
// enough that another program waiting for the write lock has it well within its busy timeout,
// even where the disk writes 10 MB/s.
constexpr size_t kBatchFiles = 64;
constexpr int64_t kBatchBytes = int64_t{32} << 20;

// A savepoint of the batch's transaction, by its name.
struct Savepoint {
  std::string name;
  common::Status open(common::sql::Connection& conn) { return conn.exec("SAVEPOINT " + name); }
  // Back to where it was opened; it stays open.
  common::Status roll_back(common::sql::Connection& conn) { return conn.exec("ROLLBACK TO " + name); }
};

}  // namespace

Result<std::vector<records::Document>> import_files(common::sql::Connection& conn, const fs::path& root,
                                                    const std::string& section_id,
                                                    const std::vector<std::string>& file_paths,
                                                    records::UploadIntent intent, const ImportProgress& progress) {
  std::vector<std::string> kept;
  for (const auto& path : file_paths)
    if (common::fs::is_file(fs::path(path))) kept.push_back(path);
  std::vector<records::Document> imported;
  if (kept.empty()) return imported;
  const uint64_t total = kept.size();

  catalogue::RelaxedSync relaxed(conn);
  // Each copy is flushed before its rows commit: the disk may as well start on it while it is made.
  common::fs::WriteOutCopies write_out;
  auto groups = ImportGroups::begin(conn, section_id, intent, kept.front());
  if (!groups) return fail(groups.error());
  catalogue::DocumentIdSequence ids;
  catalogue::DocumentInserter store(conn);
  std::optional<std::string> failure;  // the first file's that failed; the import stops there
  uint64_t next = 0;
  while (next < total && !failure) {
    // One write transaction per batch, taken before the ids are read: another program importing
    // into the same project waits instead of picking the same id, and each copy named after its
    // id is made under the same lock. A failure takes the copies it undoes away again: no row
    // names them.
    FileTransaction files(root, FileTransaction::RecordFlush::Never);
    std::vector<records::Document> batch;
    auto written = files.run(conn, [&]() -> common::Status {
      std::optional<fs::path> folder;   // made and judged once per batch, under its lock
      std::vector<Savepoint> saved_at;  // each file's, in order
      std::vector<FileTransaction::Mark> marks;
      int64_t bytes = 0;
      // Takes the batch back to before its `n`th file: that file and every one after it are
      // undone, their rows and their copies. Where the rows cannot be taken back alone, the whole
      // batch fails with the file's error.
      auto take_back_from = [&](size_t n) -> common::Status {
        if (!saved_at[n].roll_back(conn)) return fail(*failure);
        files.undo_since(marks[n]);
        batch.resize(n);
        saved_at.resize(n);
        marks.resize(n);
        return {};
      };
      while (next < total && batch.size() < kBatchFiles && bytes < kBatchBytes) {
        progress(next, total, "copying");
        const std::string& path = kept[next];
        // The file's group is made first and stays when the file fails. A group that cannot be
        // had has written nothing (its one insert failed whole).
        auto group_id = groups->group_for(conn, path);
        if (!group_id) {
          failure = group_id.error();
          break;
        }
        saved_at.push_back({"import_" + std::to_string(batch.size())});
        marks.push_back(files.mark());
        if (auto opened = saved_at.back().open(conn); !opened) {
          failure = opened.error();
          saved_at.pop_back();
          marks.pop_back();
          break;
        }
        auto saved = [&]() -> Result<ImportedFile> {
          auto group = groups->holding_group_now(conn, *group_id);
          if (!group) return fail(group.error());
          auto document_id = ids.next(conn);
          if (!document_id) return fail(document_id.error());
          if (!folder) {
            auto prepared = project::prepared_incoming_folder(root, section_id);
            if (!prepared) return fail(prepared.error());
            folder = std::move(*prepared);
          }
          return import_file(store, root, *folder, section_id, *group, *document_id, path, files);
        }();
        if (!saved) {
          failure = saved.error();
          return take_back_from(batch.size());
        }
        bytes += saved->size.value_or(0);
        batch.push_back(std::move(saved->document));
        ++next;
      }
      // The copies are flushed before the rows naming them commit; a copy that cannot be is taken
      // back with the files after it, and those before it still commit (their folder is flushed
      // by the commit's own step).
      if (auto flushed = files.flush_made(); !flushed) {
        failure = flushed.error();
        size_t n = 0;
        while (n + 1 < marks.size() && marks[n + 1].made <= files.flushed()) ++n;
        return take_back_from(n);
      }
      return {};
    });
    if (!written) return fail(written.error());
    imported.insert(imported.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
  }
  if (failure) return fail(*failure);
  progress(total, total, "done");
  return imported;
}

}  // namespace operations
