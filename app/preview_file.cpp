#include "app/preview_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/state.hpp"
#include "core/project/file_kinds.hpp"
#include "core/project/project_paths.hpp"

namespace app {

PreviewFile::PreviewFile(PreviewFile&& other) noexcept
    : fd_(other.release()), size_(other.size_), mime_(std::move(other.mime_)) {}

PreviewFile::~PreviewFile() {
  if (fd_ >= 0) ::close(fd_);
}

int PreviewFile::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::optional<PreviewFile> open_preview_file(AppState& state, std::string_view args_json) {
  const auto args = nlohmann::json::parse(args_json, nullptr, false);
  if (!args.is_object()) return std::nullopt;
  const auto member = args.find("path");
  if (member == args.end() || !member->is_string()) return std::nullopt;
  const std::string& path = member->get_ref<const std::string&>();
  if (path.find('\0') != std::string::npos) return std::nullopt;
  auto root = copy_project_root(state);
  if (!root) return std::nullopt;
  const std::filesystem::path file = project::resolve_stored_path(std::filesystem::path(*root), path);

  // Only a regular file is opened at all: opening a device or a pipe can act on it (a writer
  // waiting on the pipe goes on, a device may start). Not blocking, should it have become one
  // since; and judged again on the descriptor, so the file handed over is the file checked.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  PreviewFile opened(fd, 0, {});
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      std::uintmax_t(st.st_size) > project::kMaxPreviewBytes)
    return std::nullopt;
  char head[16];
  ssize_t n;
  do {
    n = ::pread(fd, head, sizeof head, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::nullopt;
  const project::FileKind kind = project::file_kind_of(std::string_view(head, std::size_t(n)), file);
  return PreviewFile(opened.release(), std::uint64_t(st.st_size), std::string(kind.mime_type));
}

}  // namespace app
