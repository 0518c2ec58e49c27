#pragma once
// The Excel instance behind the picker's saves. On this platform it is our stand-in, built from
// the fixture that $ZT_PICKER_EXCEL names (platform/office/excel_standin.hpp) once per save, as
// each save finds the workbook anew.
#include "picker/launch_options.hpp"
#include "picker/save_choices.hpp"

namespace picker {

// Writes cells of the target's workbook through the target's binding, logging to com-debug.log.
CellWrite excel_cell_writer(const ExcelTarget& target);

}  // namespace picker
