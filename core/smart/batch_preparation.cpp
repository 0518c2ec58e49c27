#include "core/smart/batch_preparation.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <ostream>
#include <system_error>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "common/io_error.hpp"
#include "common/sql_columns.hpp"
#include "common/text.hpp"
#include "core/operations/file_transaction.hpp"
#include "core/pdf/page_count.hpp"
#include "core/pdf/pdf_document.hpp"
#include "core/project/containment.hpp"
#include "core/project/file_kinds.hpp"
#include "core/project/project_paths.hpp"
#include "core/smart/smart_split.hpp"
#include "core/smart/smart_store.hpp"

namespace smart {

namespace fs = std::filesystem;
using common::fail;
using common::Result;
using common::Status;
using common::sql::Connection;
using common::sql::Statement;

namespace {

// The last part of a path as the user gave it; a Windows path ("C:\scans\act.png") counts its
// backslashes as separators too. None when that part is empty or not valid UTF-8.
std::optional<std::string> file_name_part(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  if (name.empty() || !common::is_valid_utf8(name)) return std::nullopt;
  return name;
}

std::string source_summary(const std::vector<std::string>& paths) {
  if (paths.size() == 1) return fmt::format("{} (1 файл)", file_name_part(paths.front()).value_or("file"));
  return fmt::format("{} файлов", paths.size());
}

// "SB-000041" (any number of leading "SB-") read as a signed 32-bit number; none when unreadable.
std::optional<int64_t> batch_number(std::string_view id) {
  while (id.substr(0, 3) == "SB-") id.remove_prefix(3);
  if (!id.empty() && id.front() == '+') id.remove_prefix(1);
  if (id.empty()) return std::nullopt;
  int32_t n = 0;
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
  if (ec != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return n;
}

// The kind from the file's first bytes, else its extension. Only the head is read: every
// signature lies in the first 16 bytes, and the file is read whole by the copy anyway. Closes `fd`.
Result<std::string> extension_from_head(int fd, const fs::path& path) {
  char head[16];
  ssize_t got = 0;
  do {
    got = ::read(fd, head, sizeof head);
  } while (got < 0 && errno == EINTR);
  const int read_errno = errno;
  ::close(fd);
  if (got < 0) return fail(common::io_error_text(read_errno));
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  if (!common::is_valid_utf8(extension)) extension.clear();
  return std::string(
      project::file_kind_from_bytes(std::string_view(head, static_cast<size_t>(got)), extension).extension);
}

// The picked file's kind (as extension_from_head), or none for a path that names no regular file,
// which the batch passes over. One open answers both for a readable file; anything else is judged
// as a look at the path would judge it, then by a plain open (a regular file that cannot be read
// fails the call). Without O_NONBLOCK, opening a FIFO waits for a writer for ever.
Result<std::optional<std::string>> picked_file_extension(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return extension_from_head(fd, path);
  if (fd >= 0) ::close(fd);
  if (!common::fs::is_file(path)) return std::nullopt;
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(common::io_error_text(errno));
  return extension_from_head(fd, path);
}

int64_t size_on_disk(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

// Makes the working folder through the transaction: when it was not there, a failure removes it
// with all this call wrote into it (it is this call's own), and the answer is true.
Result<bool> make_working_folder(operations::FileTransaction& files, const fs::path& folder) {
  const bool own = !common::fs::exists(folder);
  if (own) files.on_roll_back([folder] { (void)common::fs::current().remove_tree(folder); });
  if (auto st = common::fs::current().create_dirs(folder); !st) return fail(st.error());
  return own;
}

constexpr std::string_view kInsertCandidate =
    "INSERT INTO smart_page_candidates (id, batch_id, source_file_name, source_file_index, source_page_num, "
    "stored_path, is_pdf, file_size, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, {}, ?7, ?8)";

struct Preparation {
  Connection& conn;
  const fs::path& root;
  const std::string& section_id;
  const std::string& batch_id;
  const std::string& timestamp;
  fs::path folder;
  std::string stored_prefix;  // "{section folder}/_Входящие/_smart/{batch}/"
  operations::FileTransaction& created;
  bool own_folder;  // made by this call: a failure removes it whole
  std::optional<Statement> insert_pdf;
  std::optional<Statement> insert_other;
  int64_t count = 0;

  Status insert(bool is_pdf, const std::string& name, int32_t index, int32_t page, const std::string& stored,
                int64_t size) {
    std::optional<Statement>& slot = is_pdf ? insert_pdf : insert_other;
    if (!slot) {
      auto st = Statement::prepare(conn, fmt::format(kInsertCandidate, is_pdf ? 1 : 0));
      if (!st) return fail(st.error());
      slot = std::move(*st);
    }
    slot->reset();
    const std::string id = candidate_id(batch_id, count + 1);
    if (auto b = slot->bind_all(id, batch_id, name, static_cast<int64_t>(index), static_cast<int64_t>(page), stored,
                                size, timestamp);
        !b)
      return b;
    if (auto r = slot->run(); !r) return r;
    ++count;
    return {};
  }

  // A file about to be written at a name found free. In a folder this call made, the folder's own
  // removal takes it on failure, and nothing needs looking at per file.
  void will_write(const fs::path& file) {
    if (!own_folder) created.will_write(file);
  }

  Status add_pdf(const fs::path& path, const std::string& name, int32_t index) {
    int pages = 0;
    std::shared_ptr<const std::string> repaired;
    // A file that loads as it is is counted through reads in blocks: a third of the repairing
    // load's time or less for a scan of a hundred megabytes. Only the other files go there.
    if (auto direct = pdf::count_pages_of_direct_load(path)) {
      if (!*direct) return fail(direct->error());
      pages = **direct;
    } else {
      auto loaded = pdf::load_pdf_repairing(path);
      if (!loaded) return fail(loaded.error());
      auto count = loaded->document.page_count();
      if (!count) return fail(count.error());
      pages = *count;
      repaired = loaded->byte_image;
    }
    if (pages <= 1) {
      repaired.reset();
      for (int k = 1; k <= pages; ++k) {
        will_write(folder / fmt::format("{}_{}_p{:02}.pdf", batch_id, static_cast<int64_t>(index) + 1, k));
      }
      auto files = split_pdf_into_page_files(root, section_id, path, batch_id, index);
      if (!files) return fail(files.error());
      int32_t page = 0;
      for (const auto& f : *files) {
        if (auto st = insert(true, f.source_file_name, index, ++page, f.stored_path, static_cast<int64_t>(f.file_size));
            !st)
          return st;
      }
      return {};
    }
    // The whole PDF stays one file; a repaired file is kept as the bytes that could be read.
    const std::string file = fmt::format("{}_{}_source.pdf", batch_id, static_cast<int64_t>(index) + 1);
    const fs::path target = folder / file;
    will_write(target);
    const Status written =
        repaired ? common::fs::current().write_file(target, *repaired) : common::fs::current().copy_file(path, target);
    if (!written) return written;
    const int64_t size = size_on_disk(target);
    for (int k = 1; k <= pages; ++k) {
      if (auto st = insert(true, name, index, k, stored_prefix + file, size); !st) return st;
    }
    return {};
  }

  Status add_other(const fs::path& path, const std::string& name, int32_t index, const std::string& extension) {
    const std::string file = fmt::format("{}_{}_p01.{}", batch_id, static_cast<int64_t>(index) + 1, extension);
    const fs::path target = folder / file;
    will_write(target);
    if (auto st = common::fs::current().copy_file(path, target); !st) return st;
    return insert(false, name, index, 1, stored_prefix + file, size_on_disk(target));
  }

  Status add(const std::string& path_text, int32_t index) {
    const fs::path path(path_text);
    auto extension = picked_file_extension(path);
    if (!extension) return fail(extension.error());
    if (!*extension) return {};
    const std::string name = file_name_part(path_text).value_or("unknown");
    if (**extension == "pdf") return add_pdf(path, name, index);
    return add_other(path, name, index, **extension);
  }
};

}  // namespace

Result<std::string> next_batch_id(Connection& conn) {
  auto st = Statement::prepare(conn, "SELECT id FROM smart_batches WHERE id LIKE 'SB-%' ORDER BY id DESC LIMIT 1");
  if (!st) return fail(st.error());
  int64_t number = 1;
  auto step = st->step();
  // A read that fails is an error, not a first batch: that number is most likely taken.
  if (!step) return fail(step.error());
  if (*step) {
    if (auto id = st->text(0)) {
      if (auto n = batch_number(*id)) number = *n + 1;
    }
  }
  return smart_batch_id(number);
}

Result<records::SmartBatch> create_batch_from_files(Connection& conn, const fs::path& root,
                                                    const std::string& section_id,
                                                    const std::vector<std::string>& file_paths) {
  if (file_paths.empty()) return fail(std::string(kNoFilesProvided));
  const std::string summary = source_summary(file_paths);
  const std::string timestamp = now_timestamp();

  // The batch's number is read and taken under one write lock, waited for up to the busy
  // timeout: another program preparing at the same moment can neither pick the same number (and
  // write into the same working folder) nor make this one fail on a lock it could have waited for.
  std::string batch_id;
  // No record: what a kill leaves is a working folder no batch names, removed at the next open.
  operations::FileTransaction created(root, operations::FileTransaction::RecordFlush::Never);
  auto done = created.run(conn, [&]() -> Status {
    auto next = next_batch_id(conn);
    if (!next) return fail(next.error());
    batch_id = std::move(*next);
    const fs::path folder = smart_batch_folder(root, section_id, batch_id);
    // Judged where the system would really write, before anything is made: in a received project
    // the incoming folder or its "_smart" folder may be a link that leads out of it.
    if (!project::is_inside_project(root, folder))
      return fail("Path is outside project root: " + common::fs::path_text(folder));
    auto own_folder = make_working_folder(created, folder);
    if (!own_folder) return fail(own_folder.error());
    if (auto st = common::sql::execute(conn,
                                       "INSERT INTO smart_batches (id, section_id, status, source_summary, created_at, "
                                       "updated_at) VALUES (?1, ?2, 'prepared', ?3, ?4, ?4)",
                                       batch_id, section_id, summary, timestamp);
        !st)
      return st;
    Preparation prep{
        conn,
        root,
        section_id,
        batch_id,
        timestamp,
        folder,
        fmt::format("{}/{}/_smart/{}/", project::section_folder_name(section_id), project::kIncomingFolder, batch_id),
        created,
        *own_folder,
        std::nullopt,
        std::nullopt};
    for (size_t p = 0; p < file_paths.size(); ++p) {
      if (auto st = prep.add(file_paths[p], static_cast<int32_t>(p)); !st) return st;
    }
    if (prep.count == 0) return fail(std::string(kNoPagesPrepared));
    return {};
  });
  // The rows went with a rollback; the files this call wrote went with the transaction's undo.
  if (!done) return fail(done.error());

  auto batch = get_batch(conn, batch_id);
  if (!batch) return fail(batch.error());
  if (!*batch) return fail("Batch not found: " + batch_id);
  return std::move(**batch);
}

namespace {

// "SB-" and digits: the names next_batch_id gives; nothing else in "_smart" is the program's own.
bool is_batch_folder_name(std::string_view name) {
  if (name.size() <= 3 || name.substr(0, 3) != "SB-") return false;
  return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

int remove_unrecorded_batch_folders(Connection& conn, const fs::path& root, std::ostream& diagnostics) {
  struct Leftover {
    fs::path folder;
    std::string name;
    std::string stored;  // "{section folder}/_Входящие/_smart/{name}/"
  };
  std::vector<Leftover> found;
  for (std::string_view section : project::kSectionFolders) {
    const fs::path smart = smart_batch_folder(root, std::string(section), "");
    std::error_code ec;
    for (fs::directory_iterator it(smart, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::error_code sec;
      if (!is_batch_folder_name(name) || !it->is_directory(sec) || it->is_symlink(sec)) continue;
      found.push_back({it->path(), name, fmt::format("{}/{}/_smart/{}/", section, project::kIncomingFolder, name)});
    }
  }
  // Whether a batch not discarded names the folder, or any row a file in it. A discarded batch's
  // row stays, but its folder is what a discard killed after its commit left: no one lists the
  // batch again to discard it, so nothing else would ever take those copies away.
  auto named = [&](const Leftover& f) {
    return common::sql::query_one<int64_t>(
        conn,
        "SELECT EXISTS(SELECT 1 FROM smart_batches WHERE id = ?1 AND status <> 'discarded') "
        "OR EXISTS(SELECT 1 FROM smart_page_candidates WHERE substr(stored_path, 1, length(?2)) = ?2) "
        "OR EXISTS(SELECT 1 FROM document_pages WHERE substr(stored_path, 1, length(?2)) = ?2)",
        f.name, f.stored);
  };
  // The folders of committed batches are passed over without the write lock, so an open does not
  // wait for another program's long preparation when nothing is left over.
  std::vector<Leftover> unnamed;
  for (auto& f : found) {
    auto is_named = named(f);
    if (!is_named) {
      diagnostics << fmt::format("remove_unrecorded_batch_folders: {}\n", is_named.error()) << std::flush;
      return 0;
    }
    if (*is_named == 0) unnamed.push_back(std::move(f));
  }
  if (unnamed.empty()) return 0;

  int removed = 0;
  auto done = common::sql::with_write_transaction(conn, [&]() -> Status {
    for (const auto& f : unnamed) {
      // Asked again under the lock: a preparation may have committed since.
      auto is_named = named(f);
      if (!is_named) return fail(is_named.error());
      if (*is_named != 0 || !project::is_inside_project(root, f.folder)) continue;
      // A link inside the folder is taken away itself, never what it leads to.
      if (auto gone = common::fs::current().remove_tree(f.folder); !gone) {
        diagnostics << fmt::format("remove_unrecorded_batch_folders {}: {}\n", f.stored, gone.error()) << std::flush;
        continue;
      }
      ++removed;
    }
    return {};
  });
  if (!done) diagnostics << fmt::format("remove_unrecorded_batch_folders: {}\n", done.error()) << std::flush;
  return removed;
}

}  // namespace smart
