#pragma once
// Whole writes to a descriptor, and the system's reason when one fails.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace shell {

enum class Sink { File, Socket };

// Writes all of `bytes`, again after an interrupted or short write; false (errno set) when the
// system refuses. A socket is written with MSG_NOSIGNAL: a reader gone is an error here, not a
// signal that ends the program.
inline bool write_all(int fd, std::string_view bytes, Sink sink = Sink::File) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = sink == Sink::Socket ? ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                                           : ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += std::size_t(n);
  }
  return true;
}

// "what: " and the system's text for errno.
inline std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace shell
