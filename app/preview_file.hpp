#pragma once
// The window's way to a large file preview: instead of the file's data URL, the page's process
// maps the file, which the program opens for it. Only this process opens files; the page's gets a
// descriptor it can read that one file from.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

class AppState;

// A preview's file opened for reading: closed with its owner unless released.
class PreviewFile {
 public:
  PreviewFile(int fd, std::uint64_t size, std::string mime) : fd_(fd), size_(size), mime_(std::move(mime)) {}
  PreviewFile(PreviewFile&& other) noexcept;
  PreviewFile& operator=(PreviewFile&&) = delete;
  PreviewFile(const PreviewFile&) = delete;
  PreviewFile& operator=(const PreviewFile&) = delete;
  ~PreviewFile();
  int release();
  std::uint64_t size() const { return size_; }
  const std::string& mime() const { return mime_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string mime_;
};

// The regular file a read_file_preview call (its arguments' JSON text) names, resolved as the
// command resolves it, within the command's size limit. None for anything else (no project, an
// argument the command refuses, no such file, a folder, a device or pipe, a file too large): the
// command answers those with its own errors.
std::optional<PreviewFile> open_preview_file(AppState& state, std::string_view args_json);

}  // namespace app
