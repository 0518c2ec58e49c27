#pragma once
// Saving the user's choices into the workbook: each catalogue kind's text and each
// representative's into the cell the launch named for it, the act header's texts into their cells
// of the act sheet. The first write that fails ends the save with a message naming its target;
// cells written before it keep their values and nothing after it is written.
#include <functional>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "picker/argument_records.hpp"
#include "picker/cell_writer.hpp"

namespace picker {

// One cell of the workbook the picker was started from.
using CellWrite = std::function<ComResult<void>(std::string_view sheet, std::string_view cell, std::string_view text)>;

struct SaveDataArgs {
  std::optional<SaveCell> materials, schemas, protocols, rd, ntd;
  std::optional<SavePeopleData> people;
};

common::Status save_choices(const CellWrite& write, const DebugLog& log, const SaveDataArgs& args);
common::Status save_header_cells(const CellWrite& write, const SaveActFieldsPayload& payload);

}  // namespace picker
