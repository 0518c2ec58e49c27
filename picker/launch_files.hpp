#pragma once
// Reading the launch-context files that the workbook leaves in the picker's data folder, and
// removing them once they have been read.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "picker/launch_context.hpp"
#include "picker/launch_options.hpp"

namespace picker {

// `zt-picker` inside the user's temporary folder ($TMPDIR, else /tmp).
std::filesystem::path data_folder();

// A whole file as UTF-8 text; failures are the system's "message (os error N)" or
// "stream did not contain valid UTF-8".
common::Result<std::string> read_text_file(const std::filesystem::path& file);

// A catalogue file with its header row. A file that cannot be read fails with
// "Ошибка чтения каталога {path}: {err}"; a row of another field count with the row error alone.
common::Result<Catalog> read_tab_table(const std::filesystem::path& file);

// Everything the picker window shows, from the launch files in `folder` and the act's texts.
// After a complete read every launch file of this launch is deleted (failures to delete are
// ignored); after a failed read every file stays.
common::Result<LaunchContext> load_launch_context(const std::filesystem::path& folder, const ActTexts& texts);

}  // namespace picker
