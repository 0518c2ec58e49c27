#pragma once
// The fonts the page's stylesheet names for other systems, taken here as the family the page is
// drawn in: shared by the program, which writes them into the page's configuration file, and the
// page's extension, which adds them to a page process's configuration in use.
#include <glib.h>

#include <string>
#include <vector>

namespace shell {

// The fontconfig file text: `system` (a configuration file) included, then an alias of binding
// "same" from each of `families` to `family`. The web view accepts a family so aliased as the one
// it asked for, so it stops at the first name of a font list instead of matching each absent
// name against every installed font and refusing it, again for each new size and weight; and it
// does not try each of them again for a character the font lacks (it asks every new font for an
// ideograph). An installed family is still found first: the stand-in comes after it.
inline std::string stand_in_font_config(const std::vector<std::string>& families, const std::string& family,
                                        const std::string& system) {
  auto escaped = [](const std::string& text) {
    gchar* e = g_markup_escape_text(text.c_str(), -1);
    std::string out = e;
    g_free(e);
    return out;
  };
  std::string text =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n";
  if (!system.empty()) text += "  <include ignore_missing=\"yes\">" + escaped(system) + "</include>\n";
  for (const auto& absent : families) {
    text += "  <alias binding=\"same\"><family>" + escaped(absent) + "</family><accept><family>" + escaped(family) +
            "</family></accept></alias>\n";
  }
  return text + "</fontconfig>\n";
}

}  // namespace shell
