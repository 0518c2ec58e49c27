/*
 * Keeps the one secret as the raw bytes of a single file: read takes the whole file, write
 * replaces it through a private temporary file and a rename, and remove unlinks it. Every method
 * ignores the target name, so all targets share the file. A missing file gives the not-found code
 * in read and remove; any other system failure gives the one generic store code.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/secrets/secret_stores.hpp"

namespace platform::secrets {

namespace {
constexpr uint32_t kStoreFailure = common::secrets::kInternalError;
}

tl::expected<std::string, uint32_t> FileSecretStore::read(std::string_view) {
  int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // O_NOFOLLOW makes a symbolic link at the path fail the open, which then reports the generic
  // failure rather than not-found.
  if (fd < 0) return tl::unexpected(errno == ENOENT ? common::secrets::kNotFound : kStoreFailure);
  std::string blob;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return tl::unexpected(kStoreFailure);
    }
    // A read of zero bytes is end of file, so an empty file yields an empty blob, not not-found.
    if (n == 0) break;
    blob.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return blob;
}

tl::expected<void, uint32_t> FileSecretStore::write(std::string_view, std::string_view blob) {
  // A private file beside the entry, renamed over it: the secret is never readable by others,
  // and a failed write leaves the old entry whole.
  const std::string temp = file_.string() + ".tmp";
  ::unlink(temp.c_str());
  // The leftover temporary removed just before lets O_EXCL succeed, and O_EXCL with O_NOFOLLOW
  // still refuses anything put at that path between the two calls.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return tl::unexpected(kStoreFailure);
  std::size_t done = 0;
  while (done < blob.size()) {
    ssize_t n = ::write(fd, blob.data() + done, blob.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      return tl::unexpected(kStoreFailure);
    }
    done += static_cast<std::size_t>(n);
  }
  // fsync puts the bytes on disk before the name points at them; the checks run in order, so the
  // rename happens only once fsync and close have both succeeded.
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), file_.c_str()) != 0) {
    ::unlink(temp.c_str());
    return tl::unexpected(kStoreFailure);
  }
  return {};
}

tl::expected<void, uint32_t> FileSecretStore::remove(std::string_view) {
  if (::unlink(file_.c_str()) != 0) return tl::unexpected(errno == ENOENT ? common::secrets::kNotFound : kStoreFailure);
  return {};
}

}  // namespace platform::secrets
