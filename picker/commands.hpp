#pragma once
// The picker's nine commands, shared by its window and its driver.
#include <string_view>

#include "common/command/table.hpp"
#include "picker/picker_state.hpp"

namespace picker {

using CommandTable = common::command::Table<PickerState>;

const CommandTable& command_table();

inline constexpr std::string_view kNoWorkbook = "Не указан --workbook. Запускайте из Excel.";

}  // namespace picker
