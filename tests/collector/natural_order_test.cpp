#include "core/collector/natural_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::stable_sort(names.begin(), names.end(), collector::natural_key_before);
  return names;
}

TEST(NaturalOrder, DigitsByValueLettersWithoutCase) {
  struct Case {
    std::vector<std::string> in, out;
  };
  const Case cases[] = {
      {{"10.pdf", "2.pdf", "1.pdf"}, {"1.pdf", "2.pdf", "10.pdf"}},
      {{"b.pdf", "A.pdf", "a2.pdf", "a10.pdf"}, {"A.pdf", "a2.pdf", "a10.pdf", "b.pdf"}},
      {{"Акт 12.pdf", "акт 3.pdf", "Акт 100.pdf"}, {"акт 3.pdf", "Акт 12.pdf", "Акт 100.pdf"}},
      // A file in the folder sorts among the subfolders by its name.
      {{"b.pdf", "c\\1.pdf", "a\\2.pdf"}, {"a\\2.pdf", "b.pdf", "c\\1.pdf"}},
      {{"x 20 y 3", "x 20 y 10", "x 3 y 99"}, {"x 3 y 99", "x 20 y 3", "x 20 y 10"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sorted(c.in), c.out);
}

TEST(NaturalOrder, TieBreakOnBytesWhenTheFileManagerCallsThemEqual) {
  // Equal values: fewer leading zeros first; equal letters of different case: the byte order of
  // the folded text, then the shorter text.
  EXPECT_EQ(collector::logical_compare("01.pdf", "1.pdf"), 0);
  EXPECT_TRUE(collector::natural_key_before("1.pdf", "01.pdf"));
  EXPECT_FALSE(collector::natural_key_before("01.pdf", "1.pdf"));
  EXPECT_TRUE(collector::natural_key_before("0.pdf", "00.pdf"));
  EXPECT_EQ(collector::logical_compare("Scan.PDF", "scan.pdf"), 0);
  EXPECT_FALSE(collector::natural_key_before("Scan.PDF", "scan.pdf"));
  EXPECT_FALSE(collector::natural_key_before("scan.pdf", "Scan.PDF"));
  // Two texts that differ in nothing keep their walk order.
  EXPECT_EQ(sorted({"Scan.PDF", "scan.pdf"}), (std::vector<std::string>{"Scan.PDF", "scan.pdf"}));
  EXPECT_EQ(sorted({"scan.pdf", "Scan.PDF"}), (std::vector<std::string>{"scan.pdf", "Scan.PDF"}));
  EXPECT_TRUE(collector::tie_break_before("", "a"));
  EXPECT_FALSE(collector::tie_break_before("a", ""));
}

TEST(NaturalOrder, PathsCompareBelowTheFolder) {
  const std::filesystem::path folder = "/data/Сборка/";
  EXPECT_EQ(collector::order_key(folder, "/data/Сборка/sub/2.pdf"), "sub\\2.pdf");
  EXPECT_EQ(collector::order_key("/data/Сборка", "/data/Сборка/10.pdf"), "10.pdf");
  EXPECT_TRUE(collector::natural_path_order("/d", "/d/2.pdf", "/d/10.pdf"));
  EXPECT_FALSE(collector::natural_path_order("/d", "/d/10.pdf", "/d/2.pdf"));
  // A name that is not text compares as its replacement characters.
  EXPECT_EQ(collector::order_key("/d", std::filesystem::path("/d/a\xFF.pdf")), "a\xEF\xBF\xBD.pdf");
}

}  // namespace
