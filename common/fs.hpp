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
#include <unordered_map>
#include <vector>

#include "common/result.hpp"

namespace common::fs {

using Path = std::filesystem::path;

enum class Op { Mkdir, Copy, Rename, Remove, Read, Write, Sync };

// A folder held open, so that steps on many of its files name each by its name alone: the system
// walks the folder's path once instead of at every step.
class OpenFolder {
 public:
  static Result<OpenFolder> open(const Path& dir);
  OpenFolder(OpenFolder&& o) noexcept;
  OpenFolder& operator=(OpenFolder&& o) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();
  int fd() const { return fd_; }
  const Path& path() const { return path_; }
  // The path of the file of that name in the folder.
  Path file(std::string_view name) const { return path_ / name; }

 private:
  OpenFolder(int fd, Path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  Path path_;
};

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
  // The same three steps on files named within open folders (one Op each, as above). A name is
  // one component: empty, ".", ".." or one holding "/" or a NUL is refused ("Invalid argument").
  virtual Status rename_at(const OpenFolder& from_dir, std::string_view from, const OpenFolder& to_dir,
                           std::string_view to);
  virtual Status rename_new_at(const OpenFolder& from_dir, std::string_view from, const OpenFolder& to_dir,
                               std::string_view to);
  virtual Status remove_file_at(const OpenFolder& dir, std::string_view name);
  // Removes an empty folder.
  virtual Status remove_dir(const Path& dir);
  // Removes a folder with all it holds (links inside are removed, never followed); a folder
  // already gone is no failure. One Op::Remove.
  virtual Status remove_tree(const Path& dir);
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
  // Flushes a folder's entries, so the names of files made in it survive a power cut (one Op::Sync).
  virtual Status sync_folder(const Path& dir);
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

// While alive, the copies this thread makes through FileSystem::copy_file are handed to the disk
// a piece at a time as they are made (the system starts writing each piece and does not wait for
// it). For copies flushed right after, such as an import's before its rows commit, the disk then
// writes while the copy goes on instead of only once the flush asks; other copies are left to the
// system's own pace.
class WriteOutCopies {
 public:
  WriteOutCopies();
  ~WriteOutCopies();
  WriteOutCopies(const WriteOutCopies&) = delete;
  WriteOutCopies& operator=(const WriteOutCopies&) = delete;

 private:
  bool previous_;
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
  Status rename_at(const OpenFolder& from_dir, std::string_view from, const OpenFolder& to_dir,
                   std::string_view to) override;
  Status rename_new_at(const OpenFolder& from_dir, std::string_view from, const OpenFolder& to_dir,
                       std::string_view to) override;
  Status remove_file_at(const OpenFolder& dir, std::string_view name) override;
  Status remove_dir(const Path& dir) override;
  Status remove_tree(const Path& dir) override;
  Result<std::string> read_file(const Path& file) override;
  Result<std::string> read_head(const Path& file, size_t max_bytes) override;
  Status read_chunks(const Path& file, size_t chunk_bytes, const ChunkFn& take) override;
  Status write_file(const Path& file, std::string_view bytes) override;
  Status sync_file(const Path& file) override;
  Status sync_folder(const Path& dir) override;

 private:
  Status check(Op op);
  mutable std::mutex mutex_;
  std::map<Op, int> calls_;
  std::map<Op, std::pair<int, int>> faults_;  // op -> (n, errno)
};

// The folders of an operation's many file steps, each opened once, with the steps themselves: a
// step whose folder cannot be held open (it failed to open, or too many are open) takes the path
// form, so the seam sees the same one Op per step either way. Files are given as path texts, so
// thousands of steps build no path objects.
class FolderSteps {
 public:
  Status rename(std::string_view from, std::string_view to);
  Status rename_new(std::string_view from, std::string_view to);
  Status remove_file(std::string_view file);

 private:
  // Lets a folder's text find its entry without a copy.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using Folders = std::unordered_map<std::string, OpenFolder, TextHash, std::equal_to<>>;
  struct Place {
    const OpenFolder* folder = nullptr;
    std::string_view name;
    const Folders::value_type* entry = nullptr;
  };
  // The open folder holding the file and the file's name in it; no folder when it cannot be had.
  Place place_of(std::string_view file);
  void remember(const Place& source, const Place& target) {
    if (source.entry) last_source_ = source.entry;
    if (target.entry) last_target_ = target.entry;
  }
  Folders open_;
  const Folders::value_type* last_source_ = nullptr;
  const Folders::value_type* last_target_ = nullptr;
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
