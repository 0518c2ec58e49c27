#include "core/pdf/page_count.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <qpdf/InputSource.hh>

#include "common/fs.hpp"
#include "common/io_error.hpp"
#include "core/pdf/page_tree.hpp"
#include "core/pdf/pdf_document.hpp"
#include "core/pdf/qpdf_handle.hpp"

namespace pdf {

namespace {

// The file as QPDF's in-memory source presents a buffer (same positions, same end-of-line
// search, same answers at the end), but read from the disk in blocks only where QPDF looks.
// Reading through the file source instead costs a seek and a read for every few bytes parsed.
class BlockFileSource : public InputSource {
 public:
  static constexpr int64_t kBlock = 16 * 1024;

  BlockFileSource(std::string name, int fd, int64_t size)
      : name_(std::move(name)),
        fd_(fd),
        size_(size),
        slot_of_(static_cast<size_t>((size + kBlock - 1) / kBlock), kNone) {}
  ~BlockFileSource() override { ::close(fd_); }
  BlockFileSource(const BlockFileSource&) = delete;
  BlockFileSource& operator=(const BlockFileSource&) = delete;

  qpdf_offset_t findAndSkipNextEOL() override {
    if (offset_ < 0) throw std::logic_error("INTERNAL ERROR: BufferInputSource offset < 0");
    if (offset_ >= size_) {
      last_offset = size_;
      offset_ = size_;
      return size_;
    }
    int64_t p = offset_;
    while (p < size_ && !is_eol(at(p))) ++p;
    if (p >= size_) {
      offset_ = size_;
      return size_;
    }
    const int64_t result = p;
    offset_ = result + 1;
    while (offset_ < size_ && is_eol(at(offset_))) ++offset_;
    return result;
  }

  std::string const& getName() const override { return name_; }

  qpdf_offset_t tell() override { return offset_; }

  void seek(qpdf_offset_t offset, int whence) override {
    switch (whence) {
      case SEEK_SET: offset_ = offset; break;
      case SEEK_END: offset_ = checked_sum(size_, offset); break;
      case SEEK_CUR: offset_ = checked_sum(offset_, offset); break;
      default: throw std::logic_error("INTERNAL ERROR: invalid argument to BufferInputSource::seek");
    }
    if (offset_ < 0) throw std::runtime_error(name_ + ": seek before beginning of buffer");
  }

  void rewind() override { offset_ = 0; }

  size_t read(char* buffer, size_t length) override {
    if (offset_ < 0) throw std::logic_error("INTERNAL ERROR: BufferInputSource offset < 0");
    if (offset_ >= size_) {
      last_offset = size_;
      return 0;
    }
    last_offset = offset_;
    const size_t len = static_cast<size_t>(std::min<int64_t>(size_ - offset_, static_cast<int64_t>(length)));
    size_t done = 0;
    while (done < len) {
      const int64_t pos = offset_ + static_cast<int64_t>(done);
      const char* block = load(pos / kBlock);
      const int64_t in_block = pos % kBlock;
      const size_t take = std::min(len - done, static_cast<size_t>(kBlock - in_block));
      std::memcpy(buffer + done, block + in_block, take);
      done += take;
    }
    offset_ += static_cast<int64_t>(len);
    return len;
  }

  void unreadCh(char) override {
    if (offset_ > 0) --offset_;
  }

 private:
  static bool is_eol(char c) { return c == '\r' || c == '\n'; }

  static int64_t checked_sum(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) throw std::range_error("integer out of range adding offsets");
    return sum;
  }

  char at(int64_t pos) { return load(pos / kBlock)[pos % kBlock]; }

  // The block's bytes, read when not held. At most kHeld blocks are held, their buffers used again
  // oldest first: a scan of a hundred megabytes has QPDF look at every object's head, one block
  // each, and holding them all had each fresh block cost the page faults of its memory.
  const char* load(int64_t index) {
    auto& slot = slot_of_[static_cast<size_t>(index)];
    if (slot != kNone) return held_[slot].bytes.get();
    const int64_t start = index * kBlock;
    const size_t want = static_cast<size_t>(std::min(kBlock, size_ - start));
    const size_t into = next_ % kHeld;
    Held& held = held_[into];
    if (!held.bytes) held.bytes = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(kBlock));
    if (held.index >= 0) slot_of_[static_cast<size_t>(held.index)] = kNone;
    held.index = -1;
    size_t got = 0;
    while (got < want) {
      const ssize_t n = ::pread(fd_, held.bytes.get() + got, want - got, static_cast<off_t>(start + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error(name_ + ": " + common::io_error_text(errno));
      // The file became shorter while it was read: not the file whose size was taken.
      if (n == 0) throw std::runtime_error(name_ + ": file changed while reading");
      got += static_cast<size_t>(n);
    }
    held.index = index;
    slot = static_cast<uint32_t>(into);
    ++next_;
    return held.bytes.get();
  }

  static constexpr size_t kHeld = 8;
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Held {
    int64_t index = -1;  // the block it holds, or none
    std::unique_ptr<char[]> bytes;
  };

  std::string name_;
  int fd_;
  int64_t size_;
  int64_t offset_ = 0;
  std::vector<uint32_t> slot_of_;  // per block of the file: where it is held, or kNone
  std::array<Held, kHeld> held_;
  size_t next_ = 0;
};

common::Result<int> count_loaded(const std::filesystem::path& path) {
  auto loaded = load_pdf_repairing(path);
  if (!loaded) return common::fail(loaded.error());
  return loaded->document.page_count();
}

// The page count through a direct load of the open regular file `fd` (taken), read in blocks;
// `every_object` reads every object as load_pdf_repairing's first attempt does. None when the
// load fails.
std::optional<common::Result<int>> count_direct(const std::filesystem::path& path, int fd, int64_t size,
                                                bool every_object) {
  auto source = std::make_shared<BlockFileSource>(path.string(), fd, size);
  auto q = new_qpdf();
  try {
    q->processInputSource(source);
    settle_page_tree(*q, static_cast<uint64_t>(size));
    if (every_object) keep_filtered_streams(*q);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  try {
    return common::Result<int>(static_cast<int>(q->getAllPages().size()));
  } catch (const std::exception& e) {
    return common::Result<int>(common::fail(e.what()));
  }
}

}  // namespace

common::Result<int> count_pdf_pages(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer for ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    if (fd >= 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      return common::fail("Not a regular file: " + common::fs::path_text(path));
    return count_loaded(path);
  }
  // Whatever does not load directly takes the repairing road, with its own errors.
  if (auto direct = count_direct(path, fd, static_cast<int64_t>(st.st_size), false)) return std::move(*direct);
  return count_loaded(path);
}

std::optional<common::Result<int>> count_pages_of_direct_load(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  return count_direct(path, fd, static_cast<int64_t>(st.st_size), true);
}

int32_t page_count_or_one(const std::filesystem::path& path) {
  auto count = count_pdf_pages(path);
  if (!count || *count < 1) return 1;
  return *count;
}

}  // namespace pdf
