/*
 * Checks save_choices and save_header_cells against a recording writer. Cells hands out a
 * CellWrite that records each successful write as "sheet!cell=text" and refuses the one cell named
 * in failing, and a DebugLog that keeps every log line. The tests fix the write order, which blank
 * targets are skipped and logged, and the error text built from the first refused write.
 */
#include "picker/save_choices.hpp"

#include <gtest/gtest.h>

namespace {

using picker::SaveCell;

// Records every write; the write to `failing` fails.
struct Cells {
  std::vector<std::string> written;
  std::vector<std::string> log;
  std::string failing;
  picker::CellWrite writer() {
    // The lambda captures this, so the Cells object must outlive every use of the returned writer.
    return [this](std::string_view sheet, std::string_view cell, std::string_view text) -> picker::ComResult<void> {
      // The error pairs a fixed HRESULT with the description "refused", and the expected messages
      // below show both.
      if (cell == failing) return picker::com_fail(picker::com_error(platform::office::hresult(0x800A03EC), "refused"));
      written.push_back(std::string(sheet) + "!" + std::string(cell) + "=" + std::string(text));
      return {};
    };
  }
  picker::DebugLog logger() {
    return [this](const std::string& line) { log.push_back(line); };
  }
};

// Traced: materials (D5), rd (D8) and ntd (D9) are written in that order even though ntd was set
// first, and the people come after them. A cell with spaces is used as written and an empty value
// is still written. A blank-only sheet or an empty cell skips the target and logs it.
TEST(SaveChoices, WritesEachKindInOrderThenThePeopleAndSkipsBlankTargets) {
  Cells cells;
  picker::SaveDataArgs args;
  args.ntd = SaveCell{"Акт", "D9", "СП 70"};
  args.materials = SaveCell{"Акт", " D5 ", "Бетон"};
  args.schemas = SaveCell{"   ", "D6", "Схема"};
  args.rd = SaveCell{"Акт", "D8", ""};
  args.people = picker::SavePeopleData{{{"Подрядчик", {"Акт", "F2", "Иванов"}}, {"Генподрядчик", {"Акт", "", "Пётр"}}}};
  ASSERT_TRUE(picker::save_choices(cells.writer(), cells.logger(), args));
  EXPECT_EQ(cells.written, (std::vector<std::string>{"Акт! D5 =Бетон", "Акт!D8=", "Акт!D9=СП 70", "Акт!F2=Иванов"}));
  // value_len counts UTF-8 bytes: "Схема" is five Cyrillic letters, which is ten bytes.
  EXPECT_EQ(cells.log,
            (std::vector<std::string>{
                R"(save_data skipped schemas: empty target sheet="   " cell="D6" value_len=10)",
                R"(save_data skipped people role="Генподрядчик": empty target sheet="Акт" cell="" value_len=8)",
            }));
}

TEST(SaveChoices, NothingGivenWritesNothing) {
  Cells cells;
  // A default SaveDataArgs, a header with no cells, and a header cell with an empty address all
  // write and log nothing.
  ASSERT_TRUE(picker::save_choices(cells.writer(), cells.logger(), {}));
  ASSERT_TRUE(picker::save_header_cells(cells.writer(), {"Акт", {}}));
  ASSERT_TRUE(picker::save_header_cells(cells.writer(), {"Акт", {{"", "x"}}}));
  EXPECT_TRUE(cells.written.empty());
  EXPECT_TRUE(cells.log.empty());
}

TEST(SaveChoices, TheFirstRefusedWriteEndsTheSaveAndNamesItsTarget) {
  Cells cells;
  cells.failing = "D5";
  picker::SaveDataArgs args;
  args.materials = SaveCell{"Акт", "D5", "Бетон"};
  args.schemas = SaveCell{"Акт", "D6", "Схема"};
  args.people = picker::SavePeopleData{{{"Подрядчик", {"Акт", "F2", "Иванов"}}}};
  // The refused D5 write is the first one attempted, so nothing is recorded. The message names the
  // kind, sheet and cell, then the description and code.
  auto saved = picker::save_choices(cells.writer(), cells.logger(), args);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), R"(Ошибка записи в Excel [materials; лист "Акт"; ячейка "D5"]: refused (0x800A03EC))");
  EXPECT_TRUE(cells.written.empty());

  // In the second round materials and schemas succeed, and the people error names the role instead
  // of a kind.
  cells.failing = "F2";
  args.people->slots.emplace("СК Заказчика", SaveCell{"Акт", "F1", "Петров"});
  saved = picker::save_choices(cells.writer(), cells.logger(), args);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(),
            R"(Ошибка записи человека в роли Подрядчик [лист "Акт"; ячейка "F2"]: refused (0x800A03EC))");

  cells.failing = "B2";
  // Header cells are written in the given order until one is refused: A1 goes through, B2 fails,
  // and C3 is never tried. This message also quotes the value, with its quotes escaped.
  saved = picker::save_header_cells(cells.writer(), {"Акт", {{"A1", "АОСР"}, {"B2", "Плита \"П1\""}, {"C3", "x"}}});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(),
            R"(Ошибка записи в Excel (лист "Акт"; ячейка "B2"; значение "Плита \"П1\""): refused (0x800A03EC))");
  EXPECT_EQ(cells.written.back(), "Акт!A1=АОСР");
}

TEST(SaveChoices, AnUnknownRoleFailsEvenWithABlankCell) {
  Cells cells;
  picker::SaveDataArgs args;
  args.people = picker::SavePeopleData{{{"Иное лицо ", {"Акт", "", "x"}}}};
  // The role is checked before the blank-target rule would skip and log it. The role's trailing
  // space is kept and appears in the error.
  auto saved = picker::save_choices(cells.writer(), cells.logger(), args);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Неизвестная роль представителя: Иное лицо ");
  EXPECT_TRUE(cells.log.empty());
}

TEST(SaveChoices, HeaderCellsWriteEmptyTextsAndAddressesOfBlanks) {
  Cells cells;
  // Unlike save_choices, header cells are skipped only for an empty address, so a one-space
  // address and an empty value are both written.
  ASSERT_TRUE(picker::save_header_cells(cells.writer(), {"Акт", {{" ", "a"}, {"B2", ""}, {"", "skipped"}}}));
  EXPECT_EQ(cells.written, (std::vector<std::string>{"Акт! =a", "Акт!B2="}));
}

}  // namespace
