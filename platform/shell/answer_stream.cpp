#include "platform/shell/answer_stream.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/shell/fd_write.hpp"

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

// A page's process that stopped reading does not keep the writer and its text for ever, nor does a
// writer that stopped writing keep the page's process waiting.
constexpr int kStalledSeconds = 120;
// Room in the socket for a few large writes at a time; the system may give less.
constexpr int kBuffer = 4 << 20;

}  // namespace

common::Result<OwnedFd> stream_answer(std::shared_ptr<const std::string> text) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return common::fail(std::string("socketpair: ") + std::strerror(errno));
  }
  OwnedFd writer(ends[0]);
  OwnedFd reader(ends[1]);
  // The reader only reads; the writer only writes.
  ::shutdown(reader.get(), SHUT_WR);
  ::shutdown(writer.get(), SHUT_RD);
  const int buffer = kBuffer;
  ::setsockopt(writer.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  ::setsockopt(reader.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  timeval stalled{kStalledSeconds, 0};
  ::setsockopt(writer.get(), SOL_SOCKET, SO_SNDTIMEO, &stalled, sizeof stalled);
  ::setsockopt(reader.get(), SOL_SOCKET, SO_RCVTIMEO, &stalled, sizeof stalled);
  try {
    std::thread([owned = std::move(writer), text = std::move(text)] {
      // A reader gone ends the write; the page's side reports the answer cut short.
      write_all(owned.get(), *text, Sink::Socket);
    }).detach();
  } catch (const std::exception& e) {
    return common::fail(std::string("the answer's writer could not start: ") + e.what());
  }
  return reader;
}

}  // namespace shell
