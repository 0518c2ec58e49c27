#pragma once
// What the workbook tells the picker on its command line: the launch mode, the act's texts, the
// Excel instance and workbook to write back into, and the collector's settings. Read once at
// start; nothing changes them afterwards.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace picker {

inline constexpr std::string_view kModePicker = "picker";
inline constexpr std::string_view kModePeople = "people";
inline constexpr std::string_view kModeAct = "act";
inline constexpr std::string_view kModeCollector = "collector";

// The act's texts and header-cell addresses, verbatim, empty when not given.
struct ActTexts {
  std::string work_title;
  std::string act_type;
  std::string final_number;
  std::string act_date;
  std::string axes;
  std::string marks;
  std::string date_start;
  std::string date_end;
  std::string act_sheet;
  std::string cell_type;
  std::string cell_number;
  std::string cell_title;
  std::string cell_axes;
  std::string cell_marks;
  std::string cell_date_start;
  std::string cell_date_end;
  std::string cell_act_date;
};

// The Excel instance that started the picker; 0 means "not passed".
struct ExcelBinding {
  int64_t hwnd = 0;
  uint32_t pid = 0;
};

// Present exactly when --workbook was given (even with an empty value).
struct ExcelTarget {
  std::string workbook;
  std::string sheet;
  std::string cell;
  std::string cell_value;
  ExcelBinding binding;
};

struct CollectorConfig {
  std::optional<std::string> folder;
  bool duplex = false;
  std::optional<std::string> output;
};

struct LaunchOptions {
  std::string mode;  // final: "picker" without a workbook has already become "collector"
  ActTexts texts;
  std::optional<ExcelTarget> target;
  CollectorConfig collector;
};

// One pass over the arguments after the program's own path (argv[0] is not passed).
LaunchOptions parse_command_line(const std::vector<std::string>& args);

// `--excel-hwnd`: optional sign and decimal digits only; anything else, or out of range, is 0.
int64_t parse_hwnd(std::string_view text);
// `--excel-pid`: optional "+" and decimal digits only; anything else, or out of range, is 0.
uint32_t parse_pid(std::string_view text);

// {"folder":…,"duplex":…,"output":…}, absent texts as null.
std::string collector_config_json(const CollectorConfig& config);

}  // namespace picker
