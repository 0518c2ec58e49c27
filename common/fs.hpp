#pragma once
// The file-system seam: store code does its file work through `fs::current()`, so tests can make
// the Nth rename/copy/mkdir fail (CI runs as root; permissions cannot make a file fail).
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace common::fs {

using Path = std::filesystem::path;

enum class Op { Mkdir, Copy, Rename, Remove, Read, Write, Sync };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Makes the folder with every missing parent; an existing folder is no failure.
  virtual Status create_dirs(const Path& dir);
  // Copies a regular file, replacing the target (a link there is replaced, never written through).
  virtual Status copy_file(const Path& from, const Path& to);
  // Copies a regular file to a new name: false, and nothing done, when something is already at
  // the target (tested atomically with the file's creation), so a file that appeared after a
  // free-name test is never overwritten. The copy itself goes through copy_file (one Op::Copy);
  // when it fails, the target is removed again.
  virtual Result<bool> copy_file_new(const Path& from, const Path& to);
  // Renames, replacing the target.
  virtual Status rename(const Path& from, const Path& to);
  // Renames to a name that must be free: fails ("File exists"), and nothing moves, when anything
  // stands at the target, tested atomically with the rename (one Op::Rename).
  virtual Status rename_new(const Path& from, const Path& to);
  virtual Status remove_file(const Path& file);
  // Removes an empty folder.
  virtual Status remove_dir(const Path& dir);
  virtual Result<std::string> read_file(const Path& file);
  // Reads refuse at once what is no regular file ("Not a regular file: PATH"; a folder gives
  // "Is a directory"): a FIFO would block the caller, a device read without end.
  // The file's first `max_bytes` bytes (fewer when it is shorter); one Op::Read.
  virtual Result<std::string> read_head(const Path& file, size_t max_bytes);
  // The file's bytes in order, `chunk_bytes` at a time (only the last piece shorter, none for an
  // empty file), each handed to `take`, whose error stops the reading: a file of many megabytes
  // passes through one small buffer instead of being held whole first. One Op::Read.
  using ChunkFn = std::function<Status(std::string_view piece)>;
  virtual Status read_chunks(const Path& file, size_t chunk_bytes, const ChunkFn& take);
  // Creates or truncates the file and writes the bytes; a link at the target is replaced by the
  // file, never written through.
  virtual Status write_file(const Path& file, std::string_view bytes);
  // Flushes a file (or a folder's entries) to the disk, so a rename that follows cannot leave an
  // empty or half-written file after a power cut.
  virtual Status sync_file(const Path& file);
};

// The seam in force (the real file system unless a test installed another).
FileSystem& current();

// Installs a file system while alive.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

// Test double: the real file system, except that the Nth call (1-based) of an operation fails
// with the given errno, without touching anything.
class FaultyFileSystem : public FileSystem {
 public:
  void fail_nth(Op op, int n, int errnum = 5 /* EIO */);
  int calls(Op op) const;

  Status create_dirs(const Path& dir) override;
  Status copy_file(const Path& from, const Path& to) override;
  Status rename(const Path& from, const Path& to) override;
  Status rename_new(const Path& from, const Path& to) override;
  Status remove_file(const Path& file) override;
  Status remove_dir(const Path& dir) override;
  Result<std::string> read_file(const Path& file) override;
  Result<std::string> read_head(const Path& file, size_t max_bytes) override;
  Status read_chunks(const Path& file, size_t chunk_bytes, const ChunkFn& take) override;
  Status write_file(const Path& file, std::string_view bytes) override;
  Status sync_file(const Path& file) override;

 private:
  Status check(Op op);
  mutable std::mutex mutex_;
  std::map<Op, int> calls_;
  std::map<Op, std::pair<int, int>> faults_;  // op -> (n, errno)
};

// Read-only queries (links followed); a failure to read metadata answers false.
bool exists(const Path& p);
bool is_file(const Path& p);
bool is_dir(const Path& p);
// Whether anything stands at the path, a link included (also one naming nothing): what a free name
// must not be, since writing to a dangling link's name creates the file it names.
bool is_taken(const Path& p);
// A path's text: UTF-8, with U+FFFD for bytes that are not.
std::string path_text(const Path& p);
// Refuses a path text holding a NUL: the system cuts the path there and would name another file.
// The error shows the text with each NUL as "\\0".
Status check_path_text(std::string_view text);

}  // namespace common::fs
