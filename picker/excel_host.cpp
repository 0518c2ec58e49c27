/*
 * Builds the CellWrite that save commands use. It is a closure over the target's workbook and
 * binding that creates the Excel host from the environment on its first write and then reuses it.
 * The host sits behind a shared pointer, so copies of the writer share it.
 */
#include "picker/excel_host.hpp"

#include <memory>

#include "platform/office/excel_standin.hpp"

namespace picker {

CellWrite excel_cell_writer(const ExcelTarget& target) {
  auto host = std::make_shared<std::unique_ptr<platform::office::ExcelStandIn>>();
  return [host, workbook = target.workbook, binding = target.binding](std::string_view sheet, std::string_view cell,
                                                                      std::string_view text) -> ComResult<void> {
    if (!*host) {
      auto made = platform::office::ExcelStandIn::from_environment();
      if (!made) return com_fail(com_error(platform::office::kFail, made.error()));
      *host = std::move(*made);
    }
    ExcelAccess excel{**host, **host, &append_com_debug_log};
    return write_cell(excel, binding, workbook, sheet, cell, text);
  };
}

}  // namespace picker
