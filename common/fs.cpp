#include "common/fs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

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

Status from_ec(const std::error_code& ec) {
  if (ec) return fail(io_error_text(ec));
  return {};
}

}  // namespace

Status FileSystem::create_dirs(const Path& dir) {
  std::error_code ec;
  // Something other than a folder in the way: "File exists", as mkdir itself reports it.
  if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec)) return fail(io_error_text(EEXIST));
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(io_error_text(ec));
  if (!std::filesystem::is_directory(dir, ec)) return fail(io_error_text(EEXIST));
  return {};
}

Status FileSystem::copy_file(const Path& from, const Path& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  return from_ec(ec);
}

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
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  return from_ec(ec);
}

Status FileSystem::remove_file(const Path& file) {
  if (::unlink(file.c_str()) != 0) return fail(io_error_text(errno));
  return {};
}

Status FileSystem::remove_dir(const Path& dir) {
  if (::rmdir(dir.c_str()) != 0) return fail(io_error_text(errno));
  return {};
}

Result<std::string> FileSystem::read_file(const Path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(io_error_text(errno));
  std::string out;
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

Status FileSystem::write_file(const Path& file, std::string_view bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
Status FaultyFileSystem::rename(const Path& from, const Path& to) {
  if (auto s = check(Op::Rename); !s) return s;
  return FileSystem::rename(from, to);
}
Status FaultyFileSystem::remove_file(const Path& file) {
  if (auto s = check(Op::Remove); !s) return s;
  return FileSystem::remove_file(file);
}
Status FaultyFileSystem::remove_dir(const Path& dir) {
  if (auto s = check(Op::Remove); !s) return s;
  return FileSystem::remove_dir(dir);
}
Result<std::string> FaultyFileSystem::read_file(const Path& file) {
  if (auto s = check(Op::Read); !s) return fail(s.error());
  return FileSystem::read_file(file);
}
Status FaultyFileSystem::write_file(const Path& file, std::string_view bytes) {
  if (auto s = check(Op::Write); !s) return s;
  return FileSystem::write_file(file, bytes);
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

std::string path_text(const Path& p) { return lossy_utf8(p.native()); }

}  // namespace common::fs
