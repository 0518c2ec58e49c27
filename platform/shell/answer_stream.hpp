#pragma once
// Large answers reach the page's process as a stream: a thread of the shell writes the answer's
// text into one end of a socket pair and the page's extension reads the other end straight into
// the page's byte array. Nothing of tens of megabytes is copied into fresh memory on the way
// (each fresh page costs a fault, many times the copy itself), and the receiver gets a descriptor
// it can only read an answer from, never a path.
#include <memory>
#include <string>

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

// Starts writing `text` and gives the end to read it from. The writer ends when all is written,
// when the reader closes its end, or when the reader takes nothing for a long while.
common::Result<OwnedFd> stream_answer(std::shared_ptr<const std::string> text);

}  // namespace shell
