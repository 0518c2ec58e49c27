#include "common/fs.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>

#include "common/crash_point.hpp"
#include "common/io_error.hpp"
#include "common/text.hpp"

namespace common::fs {

namespace {

FileSystem& real() {
  static FileSystem fs;
  return fs;
}

FileSystem*& slot() {
  static FileSystem* fs = nullptr;
  return fs;
}

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Removes a symbolic link standing at `p` (the link itself, not what it names); anything else there
// is left alone.
Status unlink_final_link(const Path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) return fail(io_error_text(errno));
  return {};
}

constexpr int kNotRegular = std::numeric_limits<int>::min();

// Opens a regular file for reading: the descriptor, -errno, or kNotRegular. Without O_NONBLOCK,
// opening a FIFO waits for a writer for ever; devices read without end.
int open_regular(const Path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -errno;
  struct stat st {};
  const int got = ::fstat(fd, &st);
  const int e = errno;
  if (got == 0 && S_ISREG(st.st_mode)) return fd;
  ::close(fd);
  if (got != 0) return -e;
  if (S_ISDIR(st.st_mode)) return -EISDIR;
  return kNotRegular;
}

// A place a test may have the program killed at, once the change is made (see crash_point.hpp).
struct ChangeMade {
  ~ChangeMade() { crash_point(); }
};

// Whether this thread's copies are handed to the disk as they are made (WriteOutCopies).
thread_local bool write_out_copies = false;

// The piece a copy handed to the disk as it is made goes in.
constexpr size_t kWriteOutPiece = size_t{256} << 10;

Status from_ec(const std::error_code& ec) {
  if (ec) return fail(io_error_text(ec));
  return {};
}

}  // namespace

Status FileSystem::create_dirs(const Path& dir) {
  std::error_code ec;
  // A folder already there is no change, so no place to be killed at: opening a project makes
  // sure of its section folders every time.
  if (std::filesystem::is_directory(dir, ec)) return {};
  const ChangeMade change;
  // Something other than a folder in the way: "File exists", as mkdir itself reports it.
  if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec)) return fail(io_error_text(EEXIST));
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(io_error_text(ec));
  if (!std::filesystem::is_directory(dir, ec)) return fail(io_error_text(EEXIST));
  return {};
}

Status FileSystem::copy_file(const Path& from, const Path& to) {
  const ChangeMade change;
  // As std::filesystem::copy_file with overwrite_existing (same checks, same errors, the source's
  // mode), except that a target that is already empty, such as the claim of copy_file_new, is not
  // truncated again: on ext4 truncating a file makes its close start writing it out at once, which
  // made copying into fresh names cost far more than the copy itself. Each path is walked as few
  // times as the checks allow (the target looked at once, the source judged by its descriptor): a
  // copy of many small files costs in these calls more than in its bytes.
  struct stat to_st {};
  bool to_exists = ::lstat(to.c_str(), &to_st) == 0;
  if (!to_exists && errno != ENOENT && errno != ENOTDIR) return fail(io_error_text(errno));
  // A link at the target is replaced, as a rename would, never written through: a link planted in a
  // project folder must not turn a copy into a write to some file outside it. One whose name cannot
  // be followed (a loop, a folder that cannot be searched) fails the copy as before.
  if (to_exists && S_ISLNK(to_st.st_mode)) {
    struct stat named {};
    if (::stat(to.c_str(), &named) != 0 && errno != ENOENT && errno != ENOTDIR) return fail(io_error_text(errno));
    if (::unlink(to.c_str()) != 0 && errno != ENOENT) return fail(io_error_text(errno));
    to_exists = false;
  }

  // Without O_NONBLOCK, opening a FIFO put in the file's place waits for ever. A source that does
  // not open is looked at by its path, so its errors come in the order they always did.
  const Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  const int open_errno = errno;
  struct stat from_st {};
  if ((in.fd >= 0 ? ::fstat(in.fd, &from_st) : ::stat(from.c_str(), &from_st)) != 0) return fail(io_error_text(errno));
  if (!S_ISREG(from_st.st_mode)) return fail(io_error_text(ENOTSUP));
  if (to_exists) {
    if (!S_ISREG(to_st.st_mode)) return fail(io_error_text(ENOTSUP));
    if (to_st.st_dev == from_st.st_dev && to_st.st_ino == from_st.st_ino) return fail(io_error_text(EEXIST));
  }
  if (in.fd < 0) return fail(io_error_text(open_errno));

  // A name found free is made new, so it is known empty; anything there meanwhile is opened as is.
  Fd out;
  if (!to_exists) {
    out.fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IWUSR);
    if (out.fd < 0 && errno != EEXIST) return fail(io_error_text(errno));
  }
  if (out.fd < 0) {
    out.fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IWUSR);
    if (out.fd < 0) return fail(io_error_text(errno));
    struct stat out_st {};
    if (::fstat(out.fd, &out_st) != 0) return fail(io_error_text(errno));
    if (out_st.st_size != 0 && ::ftruncate(out.fd, 0) != 0) return fail(io_error_text(errno));
  }
  if (::fchmod(out.fd, from_st.st_mode) != 0) return fail(io_error_text(errno));

  // In the kernel where it can (no trip through our memory), else by reading and writing; files
  // that report no size (as under /proc) may still have content, which only reading finds.
  bool in_kernel = from_st.st_size > 0;
  const bool write_out = write_out_copies;
  off_t written = 0;
  for (;;) {
    ssize_t n = 0;
    if (in_kernel) {
      n = ::copy_file_range(in.fd, nullptr, out.fd, nullptr, write_out ? kWriteOutPiece : size_t{1} << 30, 0);
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM)) {
        in_kernel = false;
        continue;
      }
    } else {
      char buf[1 << 16];
      n = ::read(in.fd, buf, sizeof buf);
      for (ssize_t done = 0; n > 0 && done < n;) {
        const ssize_t w = ::write(out.fd, buf + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return fail(io_error_text(errno));
        done += w;
      }
    }
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(io_error_text(errno));
    // Only a start: whatever it cannot start now is written at the flush all the same.
    if (write_out) (void)::sync_file_range(out.fd, written, n, SYNC_FILE_RANGE_WRITE);
    written += n;
  }
  if (::close(std::exchange(out.fd, -1)) != 0) return fail(io_error_text(errno));
  return {};
}

WriteOutCopies::WriteOutCopies() : previous_(std::exchange(write_out_copies, true)) {}
WriteOutCopies::~WriteOutCopies() { write_out_copies = previous_; }

Result<bool> FileSystem::copy_file_new(const Path& from, const Path& to) {
  // Claim the name atomically, then copy over the claim with copy_file (so doubles that replace
  // copy_file see this copy too); a failed copy takes the claim and any partial file away again.
  int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return fail(io_error_text(errno));
  }
  ::close(fd);
  if (auto st = copy_file(from, to); !st) {
    ::unlink(to.c_str());
    return fail(st.error());
  }
  return true;
}

Status FileSystem::rename(const Path& from, const Path& to) {
  const ChangeMade change;
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  return from_ec(ec);
}

Status FileSystem::rename_new(const Path& from, const Path& to) {
  const ChangeMade change;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return fail(io_error_text(errno));
  // A file system that cannot refuse in the rename itself: looked at just before.
  if (is_taken(to)) return fail(io_error_text(EEXIST));
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(io_error_text(errno));
  return {};
}

namespace {

// A file's name within its folder as the system wants it: one component, ended by a NUL. Anything
// else is refused with the error the system would give a path of it (too long) or EINVAL.
class NameText {
 public:
  explicit NameText(std::string_view name) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
      error_ = EINVAL;
    else if (name.size() > NAME_MAX) error_ = ENAMETOOLONG;
    if (error_ != 0) return;
    name.copy(text_, name.size());
    text_[name.size()] = '\0';
  }
  // 0 for a name that may be used.
  int error() const { return error_; }
  const char* c_str() const { return text_; }

 private:
  char text_[NAME_MAX + 1];
  int error_ = 0;
};

}  // namespace

Result<OpenFolder> OpenFolder::open(const Path& dir) {
  // Only a reference to the folder: the steps name files within it, nothing reads the folder.
  const int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(io_error_text(errno));
  return OpenFolder(fd, dir);
}

OpenFolder::OpenFolder(OpenFolder&& o) noexcept : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

Status FileSystem::rename_at(const OpenFolder& from_dir, std::string_view from, const OpenFolder& to_dir,
                             std::string_view to) {
  const ChangeMade change;
  const NameText from_name(from), to_name(to);
  if (const int e = from_name.error() ? from_name.error() : to_name.error(); e != 0) return fail(io_error_text(e));
  if (::renameat(from_dir.fd(), from_name.c_str(), to_dir.fd(), to_name.c_str()) != 0)
    return fail(io_error_text(errno));
  return {};
}

Status FileSystem::rename_new_at(const OpenFolder& from_dir, std::string_view from, const OpenFolder& to_dir,
                                 std::string_view to) {
  const ChangeMade change;
  const NameText from_name(from), to_name(to);
  if (const int e = from_name.error() ? from_name.error() : to_name.error(); e != 0) return fail(io_error_text(e));
  if (::renameat2(from_dir.fd(), from_name.c_str(), to_dir.fd(), to_name.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return fail(io_error_text(errno));
  // As rename_new: looked at just before where the rename itself cannot refuse.
  struct stat st {};
  if (::fstatat(to_dir.fd(), to_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || (errno != ENOENT && errno != ENOTDIR))
    return fail(io_error_text(EEXIST));
  if (::renameat(from_dir.fd(), from_name.c_str(), to_dir.fd(), to_name.c_str()) != 0)
    return fail(io_error_text(errno));
  return {};
}

Status FileSystem::remove_file_at(const OpenFolder& dir, std::string_view name) {
  const ChangeMade change;
  const NameText file(name);
  if (file.error() != 0) return fail(io_error_text(file.error()));
  if (::unlinkat(dir.fd(), file.c_str(), 0) != 0) return fail(io_error_text(errno));
  return {};
}

Status FileSystem::remove_file(const Path& file) {
  const ChangeMade change;
  if (::unlink(file.c_str()) != 0) return fail(io_error_text(errno));
  return {};
}

Status FileSystem::remove_dir(const Path& dir) {
  const ChangeMade change;
  if (::rmdir(dir.c_str()) != 0) return fail(io_error_text(errno));
  return {};
}

Status FileSystem::remove_tree(const Path& dir) {
  const ChangeMade change;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return from_ec(ec);
}

Result<std::string> FileSystem::read_file(const Path& file) {
  int fd = open_regular(file);
  if (fd == kNotRegular) return fail("Not a regular file: " + path_text(file));
  if (fd < 0) return fail(io_error_text(-fd));
  struct stat st {};
  if (::fstat(fd, &st) != 0) st.st_size = 0;
  std::string out;
  // Sized once for what the file holds now: a buffer that doubles while it fills holds a large
  // file up to twice over. A file that grows meanwhile still reads to its end.
  constexpr off_t kReserveLimit = off_t(1) << 30;
  if (st.st_size > 0 && st.st_size < kReserveLimit) out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail(io_error_text(e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::string> FileSystem::read_head(const Path& file, size_t max_bytes) {
  int fd = open_regular(file);
  if (fd == kNotRegular) return fail("Not a regular file: " + path_text(file));
  if (fd < 0) return fail(io_error_text(-fd));
  std::string out(max_bytes, '\0');
  size_t got = 0;
  while (got < max_bytes) {
    ssize_t n = ::read(fd, out.data() + got, max_bytes - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail(io_error_text(e));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

Status FileSystem::read_chunks(const Path& file, size_t chunk_bytes, const ChunkFn& take) {
  Fd fd{open_regular(file)};
  if (fd.fd == kNotRegular) {
    fd.fd = -1;
    return fail("Not a regular file: " + path_text(file));
  }
  if (fd.fd < 0) {
    const int e = -fd.fd;
    fd.fd = -1;
    return fail(io_error_text(e));
  }
  // The buffer holds what the file holds now, one byte more to see its end, when that is less
  // than a piece: a page of 64 KiB read with a piece of megabytes would otherwise pay for the
  // whole piece (mapped and cleared afresh) every time. It is never cleared: reads fill it.
  const size_t piece = std::max<size_t>(chunk_bytes, 1);
  struct stat st {};
  size_t capacity = piece;
  if (::fstat(fd.fd, &st) == 0 && st.st_size >= 0 && static_cast<uint64_t>(st.st_size) < piece)
    capacity = static_cast<size_t>(st.st_size) + 1;
  auto buf = std::make_unique_for_overwrite<char[]>(capacity);
  for (;;) {
    // Each piece is filled whole before it is handed on: a short read is no end of file.
    size_t got = 0;
    for (;;) {
      if (got == capacity) {
        if (capacity == piece) break;
        // The file grew since it was measured: the buffer becomes a whole piece.
        auto larger = std::make_unique_for_overwrite<char[]>(piece);
        std::memcpy(larger.get(), buf.get(), got);
        buf = std::move(larger);
        capacity = piece;
      }
      ssize_t n = ::read(fd.fd, buf.get() + got, capacity - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(io_error_text(errno));
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    if (got > 0) {
      if (auto taken = take(std::string_view(buf.get(), got)); !taken) return taken;
    }
    if (got < capacity) return {};
  }
}

Status FileSystem::write_file(const Path& file, std::string_view bytes) {
  const ChangeMade change;
  // A link at the target is replaced, never written through (see copy_file).
  if (auto st = unlink_final_link(file); !st) return st;
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fail(io_error_text(errno));
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail(io_error_text(e));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return fail(io_error_text(errno));
  return {};
}

Status FileSystem::sync_file(const Path& file) {
  const ChangeMade change;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(io_error_text(errno));
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return fail(io_error_text(e));
  }
  ::close(fd);
  return {};
}

Status FileSystem::sync_folder(const Path& dir) {
  const ChangeMade change;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(io_error_text(errno));
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return fail(io_error_text(e));
  }
  ::close(fd);
  return {};
}

FileSystem& current() {
  FileSystem* fs = slot();
  return fs ? *fs : real();
}

ScopedFileSystem::ScopedFileSystem(FileSystem& fs) : previous_(std::exchange(slot(), &fs)) {}
ScopedFileSystem::~ScopedFileSystem() { slot() = previous_; }

void FaultyFileSystem::fail_nth(Op op, int n, int errnum) {
  std::lock_guard lock(mutex_);
  faults_[op] = {n, errnum};
}

int FaultyFileSystem::calls(Op op) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

Status FaultyFileSystem::check(Op op) {
  std::lock_guard lock(mutex_);
  int n = ++calls_[op];
  auto it = faults_.find(op);
  if (it != faults_.end() && it->second.first == n) return fail(io_error_text(it->second.second));
  return {};
}

Status FaultyFileSystem::create_dirs(const Path& dir) {
  if (auto s = check(Op::Mkdir); !s) return s;
  return FileSystem::create_dirs(dir);
}
Status FaultyFileSystem::copy_file(const Path& from, const Path& to) {
  if (auto s = check(Op::Copy); !s) return s;
  return FileSystem::copy_file(from, to);
}
Status FaultyFileSystem::sync_file(const Path& file) {
  if (auto s = check(Op::Sync); !s) return s;
  return FileSystem::sync_file(file);
}
Status FaultyFileSystem::sync_folder(const Path& dir) {
  if (auto s = check(Op::Sync); !s) return s;
  return FileSystem::sync_folder(dir);
}
Status FaultyFileSystem::rename(const Path& from, const Path& to) {
  if (auto s = check(Op::Rename); !s) return s;
  return FileSystem::rename(from, to);
}
Status FaultyFileSystem::rename_new(const Path& from, const Path& to) {
  if (auto s = check(Op::Rename); !s) return s;
  return FileSystem::rename_new(from, to);
}
Status FaultyFileSystem::remove_file(const Path& file) {
  if (auto s = check(Op::Remove); !s) return s;
  return FileSystem::remove_file(file);
}
Status FaultyFileSystem::remove_dir(const Path& dir) {
  if (auto s = check(Op::Remove); !s) return s;
  return FileSystem::remove_dir(dir);
}
Status FaultyFileSystem::remove_tree(const Path& dir) {
  if (auto s = check(Op::Remove); !s) return s;
  return FileSystem::remove_tree(dir);
}
Status FaultyFileSystem::rename_at(const OpenFolder& from_dir, std::string_view from, const OpenFolder& to_dir,
                                   std::string_view to) {
  if (auto s = check(Op::Rename); !s) return s;
  return FileSystem::rename_at(from_dir, from, to_dir, to);
}
Status FaultyFileSystem::rename_new_at(const OpenFolder& from_dir, std::string_view from, const OpenFolder& to_dir,
                                       std::string_view to) {
  if (auto s = check(Op::Rename); !s) return s;
  return FileSystem::rename_new_at(from_dir, from, to_dir, to);
}
Status FaultyFileSystem::remove_file_at(const OpenFolder& dir, std::string_view name) {
  if (auto s = check(Op::Remove); !s) return s;
  return FileSystem::remove_file_at(dir, name);
}
Result<std::string> FaultyFileSystem::read_file(const Path& file) {
  if (auto s = check(Op::Read); !s) return fail(s.error());
  return FileSystem::read_file(file);
}
Result<std::string> FaultyFileSystem::read_head(const Path& file, size_t max_bytes) {
  if (auto s = check(Op::Read); !s) return fail(s.error());
  return FileSystem::read_head(file, max_bytes);
}
Status FaultyFileSystem::read_chunks(const Path& file, size_t chunk_bytes, const ChunkFn& take) {
  if (auto s = check(Op::Read); !s) return s;
  return FileSystem::read_chunks(file, chunk_bytes, take);
}
Status FaultyFileSystem::write_file(const Path& file, std::string_view bytes) {
  if (auto s = check(Op::Write); !s) return s;
  return FileSystem::write_file(file, bytes);
}

namespace {

// At most this many folders are held open at once: an operation over files spread across many
// folders must leave descriptors for the rest of the program.
constexpr size_t kMostOpenFolders = 64;

}  // namespace

FolderSteps::Place FolderSteps::place_of(std::string_view text) {
  const size_t cut = text.rfind('/');
  if (cut == std::string_view::npos || cut == 0) return {};
  const std::string_view name = text.substr(cut + 1);
  // What the path form resolves otherwise ("a/..") stays with it.
  if (name.empty() || name == "." || name == "..") return {};
  const std::string_view folder = text.substr(0, cut);
  // Steps come in runs within one folder: the last one found is tried first.
  for (const auto* recent : {last_source_, last_target_})
    if (recent && recent->first == folder) return {&recent->second, name, recent};
  auto it = open_.find(folder);
  if (it == open_.end()) {
    if (open_.size() >= kMostOpenFolders) return {};
    auto opened = OpenFolder::open(Path(folder));
    if (!opened) return {};
    it = open_.emplace(std::string(folder), std::move(*opened)).first;
  }
  return {&it->second, name, &*it};
}

Status FolderSteps::rename(std::string_view from, std::string_view to) {
  const Place source = place_of(from), target = place_of(to);
  remember(source, target);
  if (!source.folder || !target.folder) return current().rename(Path(from), Path(to));
  return current().rename_at(*source.folder, source.name, *target.folder, target.name);
}

Status FolderSteps::rename_new(std::string_view from, std::string_view to) {
  const Place source = place_of(from), target = place_of(to);
  remember(source, target);
  if (!source.folder || !target.folder) return current().rename_new(Path(from), Path(to));
  return current().rename_new_at(*source.folder, source.name, *target.folder, target.name);
}

Status FolderSteps::remove_file(std::string_view file) {
  const Place place = place_of(file);
  remember(place, place);
  if (!place.folder) return current().remove_file(Path(file));
  return current().remove_file_at(*place.folder, place.name);
}

bool exists(const Path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

bool is_file(const Path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

bool is_dir(const Path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

bool is_taken(const Path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

std::string path_text(const Path& p) { return lossy_utf8(p.native()); }

Status check_path_text(std::string_view text) {
  if (text.find('\0') == std::string_view::npos) return {};
  std::string shown;
  for (char c : text) {
    if (c == '\0') shown += "\\0";
    else shown += c;
  }
  return fail("Path contains a NUL character: " + lossy_utf8(shown));
}

}  // namespace common::fs
