/*
 * Keeps a pool of shared memory files that carry large answers to the page's process. lend picks
 * the smallest free file that fits or makes a new sealed memfd and maps it, copies the text in and
 * marks the file lent; give_back clears that mark by the index lend returned, and drop_free closes
 * every file not lent. A closed slot stays in the vector with descriptor -1 and takes the next new
 * file, so no index ever shifts to another file.
 */
#include "platform/shell/answer_memory.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace shell {

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

int OwnedFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

namespace {

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void close_file(int fd, char* map, std::size_t capacity) {
  if (map) ::munmap(map, capacity);
  if (fd >= 0) ::close(fd);
}

}  // namespace

AnswerMemory::~AnswerMemory() {
  for (auto& f : files_) close_file(f.fd, f.map, f.capacity);
}

common::Result<LentAnswer> AnswerMemory::lend(std::string_view text) {
  // chosen starts one past the end as the not-found mark; the loop keeps the smallest free open
  // file that holds the text, so free capacities 8, 3 and 5 for a 4-byte text pick the 5.
  std::size_t chosen = files_.size();
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (!files_[i].lent && files_[i].fd >= 0 && files_[i].capacity >= text.size() &&
        (chosen == files_.size() || files_[i].capacity < files_[chosen].capacity)) {
      chosen = i;
    }
  }
  if (chosen == files_.size()) {
    // A free file too small for this answer is replaced rather than kept beside the new one.
    for (auto& f : files_) {
      if (!f.lent && f.fd >= 0) {
        close_file(f.fd, f.map, f.capacity);
        f = File{};
      }
    }
    // An empty mapping cannot be made, so an empty answer still gets a one-byte file.
    const std::size_t capacity = std::max<std::size_t>(text.size(), 1);
    int fd = ::memfd_create("quobel-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return common::fail(system_error("memfd_create"));
    if (::ftruncate(fd, off_t(capacity)) != 0) {
      auto error = system_error("ftruncate");
      ::close(fd);
      return common::fail(error);
    }
    // Neither side may shrink the file under the other's mapping.
    (void)::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK);
    void* map = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
      auto error = system_error("mmap");
      ::close(fd);
      return common::fail(error);
    }
    File made{fd, static_cast<char*>(map), capacity, false};
    chosen = files_.size();
    // The new file takes the first closed slot, left by the clearing above or by an earlier
    // drop_free, and is appended only when no slot is closed.
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (files_[i].fd < 0) {
        chosen = i;
        break;
      }
    }
    if (chosen == files_.size()) files_.push_back(made);
    else files_[chosen] = made;
  }
  File& file = files_[chosen];
  // The reader gets a descriptor of its own, opened for reading only.
  const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
  // Opening the descriptor's /proc entry read-only gives a new open file description that cannot
  // write, where dup would share the read-write one.
  OwnedFd reader(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
  if (reader.get() < 0) return common::fail(system_error("open for reading"));
  // The text is copied and the file marked lent only after the reader opened, so a failed open
  // leaves the file free for the next answer.
  if (!text.empty()) std::memcpy(file.map, text.data(), text.size());
  file.lent = true;
  return LentAnswer{std::move(reader), text.size(), chosen};
}

void AnswerMemory::give_back(std::size_t file) {
  // An out-of-range index is ignored; a given-back file stays open and mapped for reuse.
  if (file < files_.size()) files_[file].lent = false;
}

void AnswerMemory::drop_free() {
  for (auto& f : files_) {
    if (!f.lent && f.fd >= 0) {
      close_file(f.fd, f.map, f.capacity);
      f = File{};
    }
  }
}

std::size_t AnswerMemory::files() const {
  std::size_t n = 0;
  for (const auto& f : files_) n += f.fd >= 0 ? 1 : 0;
  return n;
}

}  // namespace shell
