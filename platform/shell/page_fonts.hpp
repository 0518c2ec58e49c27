#pragma once
// The font configuration the page's process reads: the one this process would read, then each
// family the page's stylesheet names for other systems taken as the family it is drawn in here.
#include <string>
#include <vector>

#include "common/result.hpp"

namespace shell {

// The fontconfig file text: `system` (a configuration file) included, then an alias of binding
// "same" from each of `families` to `family`. The web view accepts a family so aliased as the one
// it asked for, so it stops at the first name of a font list instead of matching each absent
// name against every installed font and refusing it, again for each new size and weight; and it
// does not try each of them again for a character the font lacks (it asks every new font for an
// ideograph). An installed family is still found first: the stand-in comes after it. These are
// the rules the page's extension adds at run time.
std::string stand_in_font_config(const std::vector<std::string>& families, const std::string& family,
                                 const std::string& system);

// Writes that file, including the configuration file this process reads, as `folder`/fonts.conf
// (the folder made when missing), in place of the one an earlier start wrote, and answers its
// path. It stays: the program ends without tearing anything down, and it is one small file.
common::Result<std::string> write_page_fonts(const std::vector<std::string>& families, const std::string& family,
                                             const std::string& folder);

}  // namespace shell
