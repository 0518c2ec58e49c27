#pragma once
// The font configuration the page's process reads: the one this process would read, then each
// family the page's stylesheet names for other systems taken as the family it is drawn in here.
#include <string>
#include <vector>

#include "common/result.hpp"
#include "platform/shell/font_stand_ins.hpp"

namespace shell {

// Writes that file, including the configuration file this process reads, as `folder`/fonts.conf
// (the folder made when missing), in place of the one an earlier start wrote, and answers its
// path. It stays: the program ends without tearing anything down, and it is one small file.
common::Result<std::string> write_page_fonts(const std::vector<std::string>& families, const std::string& family,
                                             const std::string& folder);

}  // namespace shell
