#include "platform/shell/page_fonts.hpp"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/shell/fd_write.hpp"

namespace shell {

common::Result<std::string> write_page_fonts(const std::vector<std::string>& families, const std::string& family,
                                             const std::string& folder) {
  // The file's name is asked of an empty configuration: asking the one in use would load it first,
  // with every font cache, ahead of the page's processes (this process loads it later, to draw).
  std::string system;
  if (FcConfig* bare = FcConfigCreate()) {
    if (FcChar8* file = FcConfigGetFilename(bare, nullptr)) {
      system = reinterpret_cast<const char*>(file);
      FcStrFree(file);
    }
    FcConfigDestroy(bare);
  }
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return common::fail(system_error("mkdir " + folder));
  const std::string file = folder + "/fonts.conf";
  std::string partial = file + ".XXXXXX";
  const int fd = ::mkstemp(partial.data());
  if (fd < 0) return common::fail(system_error("mkstemp " + partial));
  const std::string text = stand_in_font_config(families, family, system);
  if (!write_all(fd, text)) {
    auto error = system_error("write " + partial);
    ::close(fd);
    ::unlink(partial.c_str());
    return common::fail(error);
  }
  // Another start may read the file meanwhile: it is replaced whole, never seen half written.
  if (::close(fd) != 0 || ::rename(partial.c_str(), file.c_str()) != 0) {
    auto error = system_error("write " + file);
    ::unlink(partial.c_str());
    return common::fail(error);
  }
  return file;
}

}  // namespace shell
