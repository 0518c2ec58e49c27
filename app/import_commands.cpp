// Importing files from anywhere on disk into a section: each file is copied into the section's
// incoming folder and becomes one pending document (one page per image, one per PDF page) in the
// group the caller's intent chooses, with "batch-progress" events along the way.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "app/command_table.hpp"
#include "app/state.hpp"
#include "app/stored_files.hpp"
#include "common/command/deferred_events.hpp"
#include "common/fs.hpp"
#include "common/io_error.hpp"
#include "common/text.hpp"
#include "core/catalogue/document_store.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/holding_groups.hpp"
#include "core/project/file_kinds.hpp"
#include "core/project/project_paths.hpp"
#include "core/records/catalogue_json.hpp"

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMaterialsSection = "3_Материалы";
constexpr std::string_view kNewGroupName = "Новая группа";
constexpr std::string_view kNewSupplyName = "Новая поставка";

// Raised while the import holds the database, so sent once it is released; nobody listening
// changes nothing about the import.
void emit_batch_progress(common::command::DeferredEvents& events, uint64_t current, uint64_t total,
                         std::string_view status) {
  // Keys in alphabetical order, as every event payload.
  events.add("batch-progress",
             fmt::format("{{\"current\":{},\"status\":{},\"total\":{}}}", current, json_text(status), total));
}

// The trimmed file stem (".scan" is its own stem), or the default when that is blank or not text.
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

// While an import runs, its commits (one per file) are not each flushed to the disk: the copied page
// files are not flushed either, so a flush per row would buy no safety for the import as a whole and
// cost more than the copying itself. The journal keeps the database consistent through a power cut
// (the last files' rows may then be missing, as may the files); the connection's own setting returns
// afterwards, and its next commit flushes everything before it.
// For the same reason the journal is folded back into the database less often while the import
// runs: every fold flushes, and on a file system that orders data before metadata that flush also
// waits for the page files copied so far, which made the folds cost a quarter of a large import.
// The journal is bounded all the same, and the usual interval returns with the import's end.
class RelaxedSync {
 public:
  static constexpr int64_t kImportCheckpointPages = 16384;  // 64 MB of 4 KB pages

  explicit RelaxedSync(common::sql::Connection& conn) : conn_(conn) {
    previous_ = read(conn_, "PRAGMA synchronous");
    if (previous_) (void)conn_.exec("PRAGMA synchronous=NORMAL");
    previous_checkpoint_ = read(conn_, "PRAGMA wal_autocheckpoint");
    // Zero (never) or a longer interval is left as it is.
    if (previous_checkpoint_ && *previous_checkpoint_ > 0 && *previous_checkpoint_ < kImportCheckpointPages)
      (void)conn_.exec("PRAGMA wal_autocheckpoint=" + std::to_string(kImportCheckpointPages));
    else
      previous_checkpoint_.reset();
  }
  ~RelaxedSync() {
    if (previous_checkpoint_) (void)conn_.exec("PRAGMA wal_autocheckpoint=" + std::to_string(*previous_checkpoint_));
    if (previous_) (void)conn_.exec("PRAGMA synchronous=" + std::to_string(*previous_));
  }
  RelaxedSync(const RelaxedSync&) = delete;
  RelaxedSync& operator=(const RelaxedSync&) = delete;

 private:
  static std::optional<int64_t> read(common::sql::Connection& conn, const char* pragma) {
    auto st = common::sql::Statement::prepare(conn, pragma);
    if (st && st->step().value_or(false)) {
      if (auto value = st->i64(0)) return *value;
    }
    return std::nullopt;
  }

  common::sql::Connection& conn_;
  std::optional<int64_t> previous_;
  std::optional<int64_t> previous_checkpoint_;
};

// New document ids for one import. The store's lookup of the highest id reads every document and
// page id; the import holds the database throughout and every id it takes is saved before the next
// one is asked for, so after the first lookup the next free id is simply one more.
class DocumentIds {
 public:
  common::Result<std::string> next(common::sql::Connection& conn) {
    if (!number_) {
      auto first = db::next_document_id(conn);
      if (!first) return first;
      number_ = std::stoll(first->substr(4));
    } else {
      ++*number_;
    }
    return db::format_document_id(*number_);
  }

 private:
  std::optional<int64_t> number_;
};

// The kind by the file's leading bytes, else its extension. Only the head is read: the signatures
// are all within the first 16 bytes, and the whole file is read once more by the copy anyway.
common::Result<std::string> detect_kind(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return common::fail(common::io_error_text(errno));
  char head[16];
  ssize_t got = 0;
  do {
    got = ::read(fd, head, sizeof head);
  } while (got < 0 && errno == EINTR);
  const int read_errno = errno;
  ::close(fd);
  if (got < 0) return common::fail(common::io_error_text(read_errno));
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  if (!common::is_valid_utf8(extension)) extension.clear();
  return std::string(db::file_kind_from_bytes(std::string_view(head, static_cast<size_t>(got)), extension).extension);
}

// One file: copied, counted, and saved as a document with its pages.
common::Result<records::Document> import_one(db::DocumentInserter& store, const std::string& root,
                                             const std::string& section_id, const std::string& group_id,
                                             const std::string& doc_id, const std::string& path) {
  const std::string original_name = original_name_of(path);
  auto kind = detect_kind(fs::path(path));
  if (!kind) return common::fail(kind.error());
  auto stored = db::copy_into_incoming_folder(fs::path(root), section_id, doc_id, 1, fs::path(path), *kind);
  if (!stored) return common::fail(stored.error());

  std::optional<int64_t> size;
  std::error_code ec;
  const auto bytes = fs::file_size(fs::path(path), ec);
  if (!ec) size = static_cast<int64_t>(bytes);

  const bool is_pdf = *kind == "pdf";
  // The copy is counted, so what is stored is what the viewer will page through.
  const int32_t page_count = is_pdf ? pdf_page_count(resolve_project_path(root, *stored)) : 1;

  records::Document doc;
  doc.id = doc_id;
  doc.group_id = group_id;
  doc.status = "pending";
  doc.page_count = page_count;
  doc.original_name = original_name;

  std::vector<records::DocumentPage> pages;
  pages.reserve(static_cast<size_t>(page_count));
  for (int32_t n = 1; n <= page_count; ++n) {
    records::DocumentPage page;
    page.id = fmt::format("{}-p{:02}", doc_id, n);
    page.document_id = doc_id;
    page.page_num = n;
    page.filename = original_name;
    page.stored_path = *stored;
    page.is_pdf = is_pdf;
    page.file_size = size;
    pages.push_back(std::move(page));
  }
  return store.insert(std::move(doc), pages);
}

Reply import_files(CallContext& ctx, std::string section_id, std::vector<std::string> file_paths,
                   records::UploadIntent intent) {
  if (file_paths.empty()) return std::string("[]");
  auto root = copy_project_root(ctx.state);
  if (!root) return common::fail(root.error());

  std::vector<records::Document> imported;
  common::command::DeferredEvents progress(ctx.emit);  // ends after the lock below
  {
    auto lock = ctx.state.db.lock();
    if (!lock) return common::fail(lock.error());
    std::optional<db::ProjectDatabase>& slot = **lock;
    if (!slot) return common::fail(std::string(kDbNotInitialized));
    common::sql::Connection& conn = slot->conn();

    std::vector<std::string> kept;
    for (auto& path : file_paths)
      if (common::fs::is_file(fs::path(path))) kept.push_back(std::move(path));
    const uint64_t total = kept.size();

    if (!kept.empty()) {
      RelaxedSync relaxed(conn);
      std::optional<records::Group> one_group;
      if (intent == records::UploadIntent::OneGroup) {
        const std::string_view fallback = section_id == kMaterialsSection ? kNewSupplyName : kNewGroupName;
        auto made = db::create_incoming_group(conn, section_id, file_stem_or_default(kept.front(), fallback));
        if (!made) return common::fail(made.error());
        one_group = std::move(*made);
      }

      DocumentIds ids;
      db::DocumentInserter store(conn);
      // The holding group found (or made) for the first file is the one every later file would
      // find: nothing else touches the groups while the import holds the database.
      std::optional<std::string> holding_id;
      for (uint64_t i = 0; i < total; ++i) {
        emit_batch_progress(progress, i, total, "copying");
        const std::string& path = kept[i];
        std::string group_id;
        if (intent == records::UploadIntent::OneGroup) {
          group_id = one_group->id;
        } else if (intent == records::UploadIntent::EachFile) {
          auto made = db::create_incoming_group(conn, section_id, file_stem_or_default(path, kNewGroupName));
          if (!made) return common::fail(made.error());
          group_id = made->id;
        } else {
          if (!holding_id) {
            auto holding = db::get_or_create_holding_group(conn, section_id);
            if (!holding) return common::fail(holding.error());
            holding_id = holding->id;
          }
          group_id = *holding_id;
        }
        auto doc_id = ids.next(conn);
        if (!doc_id) return common::fail(doc_id.error());
        auto saved = import_one(store, *root, section_id, group_id, *doc_id, path);
        if (!saved) return common::fail(saved.error());
        imported.push_back(std::move(*saved));
      }
      emit_batch_progress(progress, total, total, "done");
    }
  }
  progress.send();
  ctx.state.spawn_project_export();
  return records::documents_to_json(imported);
}

}  // namespace

void add_import_commands(CommandTable& table) {
  table.sync("import_files", import_files, key<args::Text>("sectionId"), key<args::Texts>("filePaths"),
             key<args::Intent>("intent"));
}

}  // namespace app
