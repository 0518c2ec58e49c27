#pragma once
// Large answers reach the page's process as memory both processes map: a memory file the shell
// writes and the page's extension only reads. The files are kept and used again, because writing
// tens of megabytes into fresh memory costs a fault per page, many times the copy itself.
#include <cstddef>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace shell {

// A descriptor closed with its owner.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd();
  int get() const { return fd_; }
  int release();

 private:
  int fd_ = -1;
};

// One answer lent to the page's process: a read-only descriptor of the file that holds it (the
// reader can neither write nor resize the file), its length, and the file's number in the pool.
struct LentAnswer {
  OwnedFd fd;
  std::size_t size = 0;
  std::size_t file = 0;
};

// GTK thread only.
class AnswerMemory {
 public:
  AnswerMemory() = default;
  AnswerMemory(const AnswerMemory&) = delete;
  AnswerMemory& operator=(const AnswerMemory&) = delete;
  ~AnswerMemory();

  // Copies the text into a free file of the pool large enough for it, or a new one.
  common::Result<LentAnswer> lend(std::string_view text);
  // The page's process has read the answer, or never will: its file may carry the next one.
  void give_back(std::size_t file);
  // Closes the files not lent out: large answers have stopped coming for now.
  void drop_free();
  std::size_t files() const;

 private:
  struct File {
    int fd = -1;
    char* map = nullptr;
    std::size_t capacity = 0;
    bool lent = false;
  };
  std::vector<File> files_;
};

}  // namespace shell
