// The service's English doubts about a page reach the user in Russian; anything else unchanged.
#include <gtest/gtest.h>

#include "core/smart/run/warning_texts.hpp"

namespace {

struct Case {
  const char* warning;
  const char* shown;
};

const Case kCases[] = {
    {"no title page found", "Не найден титульный лист"},
    {"No Title Page FOUND", "Не найден титульный лист"},
    {"document date not found", "Дата документа не найдена"},
    {"Document number not explicitly found in the title block", "Номер документа не найден на титульной странице"},
    {"Document number: 12 was not explicitly found", "Номер документа не найден на титульной странице"},
    {"document numbernot explicitly found", "Номер документа не найден на титульной странице"},
    // Nothing trimmed, nothing cut off.
    {" no title page found", " no title page found"},
    {"no title page found ", "no title page found "},
    {"No title page found.", "No title page found."},
    // The number phrase must start the warning and the marker must be there.
    {"The document number was not explicitly found", "The document number was not explicitly found"},
    {"Document number unclear", "Document number unclear"},
    {"Не найден титульный лист", "Не найден титульный лист"},
    {"", ""},
};

}  // namespace

TEST(WarningTexts, KnownPhrasesInAnyCapitalsOthersUnchanged) {
  for (const auto& c : kCases) EXPECT_EQ(smart::run::localize_title_block_warning(c.warning), c.shown) << c.warning;
}

TEST(WarningTexts, ListKeepsLengthOrderAndDuplicates) {
  EXPECT_TRUE(smart::run::localize_warnings({}).empty());
  EXPECT_EQ(smart::run::localize_warnings({"NO TITLE PAGE FOUND", "x", "no title page found"}),
            (std::vector<std::string>{"Не найден титульный лист", "x", "Не найден титульный лист"}));
}
