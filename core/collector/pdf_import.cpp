/*
 * Appends a whole PDF file's pages to the collected document. read_whole loads the file, and
 * pdf::import_pages writes its objects through DocumentTarget with numbers based above the
 * document's highest. On success the highest number is raised and each page is linked. On failure
 * the document is rolled back to the mark. Errors from writing into the document are returned as
 * they are, while read and parse errors are wrapped under the opening message.
 */
#include "core/collector/pdf_import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/fs.hpp"
#include "common/io_error.hpp"
#include "core/pdf/page_import.hpp"

namespace collector {

namespace fs = std::filesystem;

namespace {

// Reads with POSIX calls, retrying on EINTR, and closes the descriptor on every return.
Outcome<std::string> read_whole(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(common::io_error_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return failure(common::io_error_text(e));
  }
  // Judged before a byte is read: the file is held whole in memory.
  if (static_cast<uint64_t>(st.st_size) > kMaxPdfBytes) {
    ::close(fd);
    // The limit in MiB: 512ull << 20 shifted back gives 512.
    return failure("файл больше " + std::to_string(kMaxPdfBytes >> 20) + " МиБ");
  }
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return failure(common::io_error_text(e));
    }
    // A file that shrank after fstat stops at end of file, and the resize trims the unread tail. A
    // file that grew is read only up to its fstat size.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

// Appends the copied objects to the collected document; the first failure is kept.
class DocumentTarget final : public pdf::ImportTarget {
 public:
  explicit DocumentTarget(CollectedPdf& document) : document_(document) {}

  // Each step runs only if the previous one succeeded; false reports the first failing step.
  bool object(std::uint32_t number, std::uint16_t generation, std::string_view text) override {
    auto r = document_.begin_object({number, generation});
    if (r) r = document_.write(text);
    if (r) r = document_.end_object();
    return kept(r);
  }
  bool stream(std::uint32_t number, std::uint16_t generation, std::string_view dictionary_text,
              std::string_view data) override {
    auto r = document_.begin_object({number, generation});
    if (r) r = document_.write(dictionary_text);
    // The dictionary and data are joined by the stream keywords; the data bytes are written
    // unchanged.
    if (r) r = document_.write("\nstream\n");
    if (r) r = document_.write(data);
    if (r) r = document_.write("\nendstream");
    if (r) r = document_.end_object();
    return kept(r);
  }
  const Error& error() const { return error_; }

 private:
  bool kept(const Outcome<void>& r) {
    // Stores the error of a failed step for import_pdf_pages to return.
    if (!r) error_ = r.error();
    return bool(r);
  }
  CollectedPdf& document_;
  Error error_;
};

}  // namespace

Outcome<AddedPages> import_pdf_pages(CollectedPdf& document, const fs::path& path) {
  const std::string message = "не удалось открыть PDF: " + common::fs::path_text(path);
  auto bytes = read_whole(path);
  if (!bytes) return wrap(message, bytes.error());

  const CollectedPdf::Mark mark = document.mark();
  const uint32_t base = document.highest();
  DocumentTarget target(document);
  auto imported = pdf::import_pages(*bytes, common::fs::path_text(path), base, pdf_ref(document.page_tree()), target);
  if (!imported) {
    document.rollback(mark);
    // by_target marks a failure in writing to the document, whose own error is returned without
    // the PDF message.
    if (imported.error().by_target) return tl::unexpected(target.error());
    return failure(message, imported.error().detail);
  }
  // Raised only after success, so a rolled-back import leaves the highest number where it was.
  document.raise_highest(base + imported->numbers_used);
  for (const auto& page : imported->pages) document.link_page({page.number, page.generation});
  AddedPages added;
  // The pages linked, not the entries of the page list: those that are no page dictionary are
  // left out of the tree, and the duplex blank follows what was linked.
  added.page_count = imported->pages.size();
  added.last_width = imported->last_width;
  added.last_height = imported->last_height;
  return added;
}

}  // namespace collector
