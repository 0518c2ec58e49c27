#include "core/collector/collect.hpp"

#include <cstdlib>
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

// The run's own folder in the system temporary folder, removed with its content at the end.
class TempFolder {
 public:
  static Outcome<TempFolder> create() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return failure("создать временную папку", common::io_error_text(ec));
    std::string pattern = (base / ".tmpXXXXXX").string();
    if (!::mkdtemp(pattern.data())) return failure("создать временную папку", common::io_error_text(errno));
    return TempFolder(fs::path(pattern));
  }
  TempFolder(TempFolder&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  TempFolder& operator=(TempFolder&&) = delete;
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);  // a folder that will not go is left to the system
  }
  const fs::path& path() const { return path_; }

 private:
  explicit TempFolder(fs::path p) : path_(std::move(p)) {}
  fs::path path_;
};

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
  auto document = CollectedPdf::create(temp->path() / "collected.spool");
  if (!document) return tl::unexpected(document.error());

  auto emit = [&](uint64_t done, std::string current) {
    if (hooks.progress) hooks.progress(CollectProgress{done, total, std::move(current)});
  };
  emit(0, kFirstProgressText);

  uint64_t pages = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    Outcome<AddedPages> added;
    switch (item.kind) {
      case ItemKind::PdfFile:
        added = import_pdf_pages(*document, item.path);
        break;
      case ItemKind::WordDocument:
      case ItemKind::ExcelWorkbook: {
        if (!hooks.office) return failure("запустить скрытый экспорт Office через PowerShell");
        auto pdf = hooks.office(item.path, temp->path(), i,
                                item.kind == ItemKind::WordDocument ? OfficeKind::Word : OfficeKind::Excel);
        if (!pdf) return tl::unexpected(pdf.error());
        added = import_pdf_pages(*document, *pdf);
        break;
      }
      case ItemKind::ImageFile:
        added = add_image_page(*document, item.path);
        break;
    }
    if (!added) return tl::unexpected(added.error());
    pages += added->page_count;
    if (request.duplex && added->page_count % 2 == 1) {
      if (auto blank = document->add_blank_page(added->last_width, added->last_height); !blank) {
        return tl::unexpected(blank.error());
      }
      ++pages;
    }
    emit(i + 1, progress_name(item.path));
  }

  const fs::path out = output_path(folder, name);
  if (auto saved = document->save(out); !saved) return tl::unexpected(saved.error());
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
  w.begin_object()
      .field("done", progress.done)
      .field("total", progress.total)
      .field("current", progress.current)
      .end_object();
  return w.take();
}

}  // namespace collector
