#pragma once
// Writing one text into one cell of a workbook open in the very Excel that started the picker:
// found through that Excel's main window and process id, a workbook pane's accessibility object,
// the workbook by its full path, the sheet by its exact name. A DD.MM.YYYY text goes in as a date.
// Each call enters COM, finds everything anew, writes, lets every object go and leaves COM.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "picker/com_error.hpp"
#include "picker/launch_options.hpp"
#include "platform/office/automation.hpp"

namespace picker {

// Where a diagnostic line goes (com-debug.log in the picker; a list in tests).
using DebugLog = std::function<void(const std::string& message)>;

struct ExcelAccess {
  platform::office::ComRuntime& com;
  platform::office::WindowSystem& windows;
  DebugLog log;
};

ComResult<void> write_cell(ExcelAccess& excel, const ExcelBinding& binding, std::string_view workbook,
                           std::string_view sheet, std::string_view cell, std::string_view text);

// What the window enumerations collect: the workbook panes of one process, in the order found.
struct PaneSearch {
  std::vector<platform::office::WindowHandle> panes;
  uint32_t pid = 0;
};
bool excel_pane_enum_proc(platform::office::WindowSystem& windows, platform::office::WindowHandle window,
                          PaneSearch& search);
bool excel_top_window_enum_proc(platform::office::WindowSystem& windows, platform::office::WindowHandle window,
                                PaneSearch& search);

// Appends "{seconds} | {message}" to com-debug.log in the picker's data folder; never fails.
void append_com_debug_log(const std::string& message);

inline constexpr std::string_view kExcelBusy =
    "Excel сейчас не принимает запись: возможно, открыт режим ввода ячейки или диалог. Завершите ввод в Excel "
    "клавишей Enter или Esc либо закройте диалог, затем снова нажмите «Сохранить» в picker. Выбор остаётся в окне.";

}  // namespace picker
