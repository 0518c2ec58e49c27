#include "platform/shell/page_fonts.hpp"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace shell {

namespace {

std::string escaped(const std::string& text) {
  gchar* e = g_markup_escape_text(text.c_str(), -1);
  std::string out = e;
  g_free(e);
  return out;
}

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::string stand_in_font_config(const std::vector<std::string>& families, const std::string& family,
                                 const std::string& system) {
  std::string text =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n";
  if (!system.empty()) text += "  <include ignore_missing=\"yes\">" + escaped(system) + "</include>\n";
  for (const auto& absent : families) {
    text += "  <alias binding=\"same\"><family>" + escaped(absent) + "</family><accept><family>" + escaped(family) +
            "</family></accept></alias>\n";
  }
  return text + "</fontconfig>\n";
}

common::Result<PageFonts> PageFonts::write_out(const std::vector<std::string>& families, const std::string& family) {
  std::string system;
  if (FcChar8* file = FcConfigFilename(nullptr)) {
    system = reinterpret_cast<const char*>(file);
    FcStrFree(file);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  std::string parent;
  if (runtime && *runtime == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
    parent = runtime;
  } else {
    const char* tmp = std::getenv("TMPDIR");
    parent = tmp && *tmp == '/' ? tmp : "/tmp";
  }
  std::string pattern = parent + "/quobel-fonts-XXXXXX";
  if (!::mkdtemp(pattern.data())) return common::fail(system_error("mkdtemp " + pattern));
  PageFonts fonts;
  fonts.folder_ = pattern;
  const std::string file = pattern + "/fonts.conf";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0400);
  if (fd < 0) return common::fail(system_error("open " + file));
  fonts.file_ = file;
  const std::string text = stand_in_font_config(families, family, system);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      auto error = system_error("write " + file);
      ::close(fd);
      return common::fail(error);
    }
    written += std::size_t(n);
  }
  if (::close(fd) != 0) return common::fail(system_error("close " + file));
  return fonts;
}

PageFonts::PageFonts(PageFonts&& other) noexcept
    : folder_(std::exchange(other.folder_, {})), file_(std::exchange(other.file_, {})) {}

PageFonts& PageFonts::operator=(PageFonts&& other) noexcept {
  if (this != &other) {
    remove();
    folder_ = std::exchange(other.folder_, {});
    file_ = std::exchange(other.file_, {});
  }
  return *this;
}

PageFonts::~PageFonts() { remove(); }

void PageFonts::remove() {
  if (!file_.empty()) ::unlink(file_.c_str());
  if (!folder_.empty()) ::rmdir(folder_.c_str());
  file_.clear();
  folder_.clear();
}

}  // namespace shell
