#pragma once
// Exporting one Word or Excel file to PDF: a small script written into the collection's temporary
// folder, run in a process of its own that converts with LibreOffice without a window and with a
// profile inside that folder, so a LibreOffice the user has open is neither used nor disturbed.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace platform::office {

enum class Kind { Word, Excel };

struct Failure {
  std::string message;
  std::string cause;  // empty when the message says everything
};

struct ExportSettings {
  // The program that runs the script, given the script, the input, the PDF and the kind.
  std::string runner = "sh";
  // A converter that waits on something that never comes is ended, with its whole process group.
  std::chrono::milliseconds limit = std::chrono::minutes(5);
};

// The runner is $ZT_PICKER_OFFICE_RUNNER when set and not empty (tests put a fake converter
// there), else sh.
ExportSettings default_export_settings();

// The script: the same for every export, taking the input path, the output path and the kind
// ("word" or "excel").
std::string_view export_script();

// Exports `file` to "office-{index}.pdf" in `temp_folder` through "office-export-{index}.sh" and
// returns the PDF's path. Fails with the texts the picker shows:
//   "получить полный путь к файлу: {path}", "Файл Office не найден: {absolute path}",
//   "записать временный скрипт экспорта Office", "запустить скрытый экспорт Office через PowerShell",
//   "Office не смог экспортировать файл {absolute path}:\nstdout:\n{out}\nstderr:\n{err}",
//   "Office не создал PDF: {pdf path}".
tl::expected<std::filesystem::path, Failure> office_to_pdf(const std::filesystem::path& file,
                                                           const std::filesystem::path& temp_folder, size_t index,
                                                           Kind kind,
                                                           const ExportSettings& settings = default_export_settings());

}  // namespace platform::office
