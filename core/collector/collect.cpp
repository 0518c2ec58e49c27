/*
 * Gathers every supported file of a folder into one PDF. PDFs are imported, Word and Excel files
 * go through the office hook first, and images become pages, with a blank page after an odd count
 * when duplex is asked. The spool and converted files live in a run folder that stays locked while
 * the run lasts and is removed with it. Folders that dead runs left behind are cleared when the
 * next run starts. Progress goes to the hook before the first file and after each one.
 */
#include "core/collector/collect.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "common/fs.hpp"
#include "common/io_error.hpp"
#include "common/json_writer.hpp"
#include "common/text.hpp"
#include "core/collector/collect_files.hpp"
#include "core/collector/collected_pdf.hpp"
#include "core/collector/image_page.hpp"
#include "core/collector/pdf_import.hpp"
#include "core/collector/signature.hpp"

namespace collector {

namespace fs = std::filesystem;

namespace {

enum class ItemKind { ImageFile, ExcelWorkbook, WordDocument, PdfFile };

struct Item {
  ItemKind kind;
  fs::path path;
};

// The signature decides first, so a PDF named .docx is still imported as a PDF. Extensions decide
// only for other signatures, and anything still unknown is treated as an image.
Outcome<ItemKind> classify(const fs::path& path) {
  const std::string ext = lower_extension(path);
  auto signature = read_signature(path);
  if (!signature) return tl::unexpected(signature.error());
  SignatureKind kind = detect_file_kind(*signature);
  if (kind == SignatureKind::Pdf) return ItemKind::PdfFile;
  if (is_image_kind(kind)) return ItemKind::ImageFile;
  if (ext == "xlsx" || ext == "xls") return ItemKind::ExcelWorkbook;
  if (ext == "docx" || ext == "doc") return ItemKind::WordDocument;
  if (ext == "pdf") return ItemKind::PdfFile;
  return ItemKind::ImageFile;
}

// A run's own folder in the system temporary folder: "zt-collect-{pid}-XXXXXX", holding a lock
// file the run keeps locked until the folder is gone. A run that was killed leaves it behind; the
// next run removes every such folder whose process is gone and whose lock nobody holds.
constexpr std::string_view kRunFolderPrefix = "zt-collect-";
constexpr const char* kRunLockName = "lock";

// A pid of zero or below is refused because kill would then address a process group. EPERM means
// the process exists but belongs to another user.
bool process_alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The pid in a run folder's name, or none for a name of another kind.
std::optional<pid_t> run_folder_pid(std::string_view name) {
  if (!name.starts_with(kRunFolderPrefix)) return std::nullopt;
  name.remove_prefix(kRunFolderPrefix.size());
  pid_t pid = 0;
  // Digits must be followed by '-'. "zt-collect-4123-a1B2c3" gives 4123, while "zt-collect-4123"
  // or "zt-collect-x-a1" give none.
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-') return std::nullopt;
  return pid;
}

void remove_leftover_runs(const fs::path& base) {
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path folder = it->path();
    auto pid = run_folder_pid(folder.filename().native());
    if (!pid || process_alive(*pid)) continue;
    // Only this user's own folders, never a link: the temporary folder is shared.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // A lock file that cannot be opened, because it is missing or is a link, does not stop the
    // removal.
    int lock = ::open((folder / kRunLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A process of another pid namespace may run there still: its lock says so.
    if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
      ::close(lock);
      continue;
    }
    std::error_code removed;
    fs::remove_all(folder, removed);  // what will not go is tried again by the next run
    if (lock >= 0) ::close(lock);
  }
}

class TempFolder {
 public:
  static Outcome<TempFolder> create() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return failure("создать временную папку", common::io_error_text(ec));
    remove_leftover_runs(base);
    std::string pattern = (base / (std::string(kRunFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created path.
    if (!::mkdtemp(pattern.data())) return failure("создать временную папку", common::io_error_text(errno));
    TempFolder folder{fs::path(pattern)};
    // Not inherited by the Office converter: the lock lasts as long as this run, no longer.
    folder.lock_ = ::open((folder.path_ / kRunLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Returning here destroys folder, which removes the directory just made.
    if (folder.lock_ < 0 || ::flock(folder.lock_, LOCK_EX) != 0) {
      return failure("создать временную папку", common::io_error_text(errno));
    }
    return folder;
  }
  // The source is emptied so its destructor neither removes the folder nor closes the lock.
  TempFolder(TempFolder&& o) noexcept : path_(std::move(o.path_)), lock_(o.lock_) {
    o.path_.clear();
    o.lock_ = -1;
  }
  TempFolder& operator=(TempFolder&&) = delete;
  // The folder is removed before the lock is closed, so another run never finds it unlocked while
  // it still exists.
  ~TempFolder() {
    if (!path_.empty()) {
      std::error_code ec;
      fs::remove_all(path_, ec);  // a folder that will not go is left to the next run
    }
    if (lock_ >= 0) ::close(lock_);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit TempFolder(fs::path p) : path_(std::move(p)) {}
  fs::path path_;
  int lock_ = -1;
};

// Keeps bytes that are not UTF-8 out of the progress text.
std::string progress_name(const fs::path& path) {
  const std::string name = path.filename().native();
  return common::is_valid_utf8(name) ? name : kUnnamedFileText;
}

}  // namespace

Outcome<CollectResult> collect_pdf(const CollectRequest& request, const CollectHooks& hooks) {
  const fs::path folder(request.folder);
  const std::string name = output_name(folder, request.output);
  if (!common::fs::is_dir(folder)) return failure("Папка не найдена: " + request.folder);

  auto files = list_collect_files(folder, name);
  if (!files) return tl::unexpected(files.error());
  if (files->empty()) return failure("В папке нет поддерживаемых файлов: " + request.folder);

  // Every file is classified before the run folder exists, so an unreadable signature stops the
  // run before anything is written.
  std::vector<Item> items;
  items.reserve(files->size());
  for (auto& path : *files) {
    auto kind = classify(path);
    if (!kind) return tl::unexpected(kind.error());
    items.push_back({*kind, std::move(path)});
  }
  const uint64_t total = items.size();

  auto temp = TempFolder::create();
  if (!temp) return tl::unexpected(temp.error());
  // document is declared after temp, so on every return the spool is destroyed first and the
  // folder is removed afterwards.
  auto document = CollectedPdf::create(temp->path() / "collected.spool");
  if (!document) return tl::unexpected(document.error());

  // total is captured by reference. Without a progress hook, every emit does nothing.
  auto emit = [&](uint64_t done, std::string current) {
    if (hooks.progress) hooks.progress(CollectProgress{done, total, std::move(current)});
  };
  emit(0, kFirstProgressText);

  uint64_t pages = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    Outcome<AddedPages> added;
    switch (item.kind) {
      case ItemKind::PdfFile: added = import_pdf_pages(*document, item.path); break;
      case ItemKind::WordDocument:
      case ItemKind::ExcelWorkbook: {
        // Without the hook the run fails at the first Word or Excel file, even after earlier files
        // were added.
        if (!hooks.office) return failure("запустить скрытый экспорт Office через PowerShell");
        auto pdf = hooks.office(item.path, temp->path(), i,
                                item.kind == ItemKind::WordDocument ? OfficeKind::Word : OfficeKind::Excel);
        if (!pdf) return tl::unexpected(pdf.error());
        added = import_pdf_pages(*document, *pdf);
        break;
      }
      case ItemKind::ImageFile: added = add_image_page(*document, item.path); break;
    }
    if (!added) return tl::unexpected(added.error());
    pages += added->page_count;
    // With duplex each file ends on a full sheet. A 3-page file gets a blank fourth page sized
    // like its last, while a 2-page file gets none.
    if (request.duplex && added->page_count % 2 == 1) {
      if (auto blank = document->add_blank_page(added->last_width, added->last_height); !blank) {
        return tl::unexpected(blank.error());
      }
      ++pages;
    }
    // done counts files, not pages: after the third of ten files progress reads 3 of 10.
    emit(i + 1, progress_name(item.path));
  }

  const fs::path out = output_path(folder, name);
  // Saving comes only after every file was added, so any earlier failure writes no output.
  if (auto saved = document->save(out); !saved) return tl::unexpected(saved.error());
  // pages includes the blank pages and is narrowed to uint32_t here. file_count is the number of
  // files.
  return CollectResult{common::fs::path_text(out), static_cast<uint32_t>(pages), total};
}

std::string collect_result_json(const CollectResult& result) {
  common::JsonWriter w;
  w.begin_object()
      .field("outputPath", result.output_path)
      .field("pageCount", result.page_count)
      .field("fileCount", result.file_count)
      .end_object();
  return w.take();
}

std::string collect_progress_json(const CollectProgress& progress) {
  common::JsonWriter w;
  // An object with the keys done, total and current, in that order, for example
  // {"done":3,"total":10,"current":"scan.jpg"}.
  w.begin_object()
      .field("done", progress.done)
      .field("total", progress.total)
      .field("current", progress.current)
      .end_object();
  return w.take();
}

}  // namespace collector
