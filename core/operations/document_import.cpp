#include "core/operations/document_import.hpp"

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

Result<records::Document> import_file(catalogue::DocumentInserter& store, const fs::path& root,
                                      const std::string& section_id, const std::string& group_id,
                                      const std::string& document_id, const std::string& path, FileTransaction& files) {
  const std::string original_name = original_name_of(path);
  // Only the head is read: the signatures all lie within it, and the copy reads the whole file anyway.
  auto kind = project::sniff_file_head_kind(fs::path(path));
  if (!kind) return fail(kind.error());
  const std::string extension(kind->extension);
  // The copy is recorded before it is made: a kill before the row is written leaves no copy that
  // no row names after the next open. Not flushed: neither are the import's own commits.
  const fs::path target = project::incoming_copy_target(root, section_id, document_id, 1, extension);
  auto target_stored = project::to_project_relative_path(root, target);
  if (!target_stored) return fail(target_stored.error());
  files.intent().made(target, *target_stored);
  if (auto recorded = files.record(); !recorded) return fail(recorded.error());
  auto stored = project::copy_into_incoming_folder(root, section_id, document_id, 1, fs::path(path), extension);
  if (!stored) return fail(stored.error());
  files.made(project::resolve_stored_path(root, *stored));

  std::optional<int64_t> size;
  std::error_code ec;
  const auto bytes = fs::file_size(fs::path(path), ec);
  if (!ec) size = static_cast<int64_t>(bytes);

  const bool is_pdf = extension == "pdf";
  const int32_t page_count = is_pdf ? pdf::page_count_or_one(project::resolve_stored_path(root, *stored)) : 1;

  records::Document doc;
  doc.id = document_id;
  doc.group_id = group_id;
  doc.status = "pending";
  doc.page_count = page_count;
  doc.original_name = original_name;
  return store.insert_within(std::move(doc),
                             imported_page_rows(document_id, page_count, original_name, *stored, is_pdf, size));
}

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
  for (uint64_t i = 0; i < total; ++i) {
    progress(i, total, "copying");
    const std::string& path = kept[i];
    // The file's group is made first and stays when the file fails.
    auto group_id = groups->group_for(conn, path);
    if (!group_id) return fail(group_id.error());
    // One write transaction per file, taken before the id is read: another program importing
    // into the same project waits instead of picking the same id, and the copy named after the
    // id is made under the same lock.
    // A failure takes the copy away again: no row names it.
    FileTransaction files(root, FileTransaction::RecordFlush::Never);
    auto saved = files.run(conn, [&]() -> Result<records::Document> {
      auto group = groups->holding_group_now(conn, *group_id);
      if (!group) return fail(group.error());
      auto document_id = ids.next(conn);
      if (!document_id) return fail(document_id.error());
      return import_file(store, root, section_id, *group, *document_id, path, files);
    });
    if (!saved) return fail(saved.error());
    imported.push_back(std::move(*saved));
  }
  progress(total, total, "done");
  return imported;
}

}  // namespace operations
