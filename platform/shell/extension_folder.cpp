/*
 * Writes the page extension module, which the executable carries between two assembler symbols,
 * into a new private folder. write_out_own picks the parent folder and passes the bytes to
 * write_out. write_out makes the folder and the module file and returns an ExtensionFolder that
 * owns both paths. Destruction and move-assignment call remove.
 */
#include "platform/shell/extension_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/shell/fd_write.hpp"

extern "C" {
// The built module, carried by page_extension_image.S.
extern const char quobel_page_extension_image[];
extern const char quobel_page_extension_image_end[];
}

namespace shell {

namespace {

constexpr std::string_view kModuleName = "libquobel-page-bridge.so";

}  // namespace

common::Result<ExtensionFolder> ExtensionFolder::write_out(std::string_view module, const std::string& parent) {
  // An existing parent is used as it is; only other mkdir failures stop here.
  if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return common::fail(system_error("mkdir " + parent));
  std::string pattern = parent + "/quobel-page-XXXXXX";
  // mkdtemp makes the folder for this user alone, under a name no one chose before.
  if (!::mkdtemp(pattern.data())) return common::fail(system_error("mkdtemp " + pattern));
  ExtensionFolder folder;
  // The folder is recorded first, so each early failure below still removes it when `folder` is
  // destroyed.
  folder.folder_ = pattern;
  const std::string file = pattern + "/" + std::string(kModuleName);
  // O_EXCL and O_NOFOLLOW refuse a file or link already at the path. Mode 0500 leaves the module
  // readable and executable by its owner alone.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0500);
  if (fd < 0) return common::fail(system_error("open " + file));
  folder.file_ = file;
  if (!write_all(fd, module)) {
    // The error is taken before close, so errno still describes the write.
    auto error = system_error("write " + file);
    ::close(fd);
    return common::fail(error);
  }
  if (::close(fd) != 0) return common::fail(system_error("close " + file));
  return folder;
}

common::Result<ExtensionFolder> ExtensionFolder::write_out_own() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  std::string parent;
  // The runtime folder is used only when its path is absolute, it is a directory and this user
  // owns it. Otherwise TMPDIR is used when absolute, and /tmp when not.
  if (runtime && *runtime == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
    parent = runtime;
  } else {
    const char* tmp = std::getenv("TMPDIR");
    parent = tmp && *tmp == '/' ? tmp : "/tmp";
  }
  const std::string_view module(quobel_page_extension_image,
                                std::size_t(quobel_page_extension_image_end - quobel_page_extension_image));
  return write_out(module, parent);
}

ExtensionFolder::ExtensionFolder(ExtensionFolder&& other) noexcept
    : folder_(std::exchange(other.folder_, {})), file_(std::exchange(other.file_, {})) {}

ExtensionFolder& ExtensionFolder::operator=(ExtensionFolder&& other) noexcept {
  if (this != &other) {
    remove();
    folder_ = std::exchange(other.folder_, {});
    file_ = std::exchange(other.file_, {});
  }
  return *this;
}

ExtensionFolder::~ExtensionFolder() { remove(); }

void ExtensionFolder::remove() {
  // The file goes first, because rmdir fails on a folder that is not empty. Clearing both paths
  // makes a second call do nothing.
  if (!file_.empty()) ::unlink(file_.c_str());
  if (!folder_.empty()) ::rmdir(folder_.c_str());
  file_.clear();
  folder_.clear();
}

}  // namespace shell
