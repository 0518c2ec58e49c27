#pragma once
// The font stand-ins the window tests configure, and the check that a page draws with them: a
// family of another system that the page names first is drawn in the stand-in at once where it
// is not installed, an installed family named among them stays itself, any other family is left
// alone. Installed families differ in width, so equal widths mean the same font.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace testsupport {

inline const std::vector<std::string> kAbsentFamilies = {"Absent Face Of Another System", "DejaVu Serif"};
inline const std::string kStandInFamily = "Noto Sans";

// `eval` runs a page script's body and gives the JSON text of what it returns.
template <class Eval>
void expect_font_stand_ins(Eval&& eval) {
  struct Case {
    const char* what;
    const char* family;  // the text's font list
    const char* as;      // the installed family it is compared with
    bool same;           // drawn as `as`, or not
  };
  const Case cases[] = {
      {"an absent family named first is the stand-in, not the next family",
       "'Absent Face Of Another System', 'DejaVu Sans'", "'Noto Sans'", true},
      {"an installed family named among the stand-ins stays itself", "'DejaVu Serif', 'DejaVu Sans'", "'Noto Sans'",
       false},
      {"an absent family not named is passed over as before", "'Some Other Absent Face', 'DejaVu Sans'",
       "'DejaVu Sans'", true},
  };
  std::string lists = "[";
  for (const auto& c : cases) lists += nlohmann::json::array({c.family, c.as}).dump() + ",";
  lists += "[\"'Noto Sans'\", \"'DejaVu Sans'\"]]";
  common::Result<std::string> measured = eval("const lists = " + lists + R"(;
    const width = (family) => {
      const s = document.createElement('span');
      s.style.cssText = 'position:absolute;white-space:nowrap;font-size:15px;font-family:' + family;
      s.textContent = 'Паспорт качества № 12 — Sample WWW iii';
      document.body.append(s);
      const w = s.getBoundingClientRect().width;
      s.remove();
      return w;
    };
    return lists.map(([a, b]) => [width(a), width(b)]);)");
  ASSERT_TRUE(measured) << measured.error();
  const auto widths = nlohmann::json::parse(*measured);
  const auto& fonts = widths.back();
  ASSERT_NE(fonts.at(0).get<double>(), fonts.at(1).get<double>()) << "Noto Sans and DejaVu Sans must be installed";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const double drawn = widths.at(i).at(0).get<double>();
    const double as = widths.at(i).at(1).get<double>();
    if (cases[i].same) {
      EXPECT_DOUBLE_EQ(drawn, as) << cases[i].what;
    } else {
      EXPECT_NE(drawn, as) << cases[i].what;
    }
  }
}

}  // namespace testsupport
