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

// A private folder holding that file for the page's processes, removed with this object.
class PageFonts {
 public:
  // Writes the file under $XDG_RUNTIME_DIR or else the temporary folder, including the
  // configuration file this process reads.
  static common::Result<PageFonts> write_out(const std::vector<std::string>& families, const std::string& family);

  PageFonts() = default;
  PageFonts(PageFonts&& other) noexcept;
  PageFonts& operator=(PageFonts&& other) noexcept;
  PageFonts(const PageFonts&) = delete;
  PageFonts& operator=(const PageFonts&) = delete;
  ~PageFonts();

  const std::string& file() const { return file_; }

 private:
  void remove();
  std::string folder_;
  std::string file_;
};

}  // namespace shell
