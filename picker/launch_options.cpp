/*
 * Turns the program's arguments into LaunchOptions in one pass. Each value option's handler in
 * kValueOptions writes into a Scan, which only records what was seen. parse_command_line then
 * settles the mode and builds the Excel target from the Scan. parse_hwnd and parse_pid share
 * digits_value, which rejects anything but plain digits and any value above its limit, so a bad
 * number becomes 0, the same as a missing one. collector_config_json writes the collector's
 * settings back out as JSON.
 */
#include "picker/launch_options.hpp"

#include <array>
#include <limits>
#include <utility>

#include "common/json_writer.hpp"

namespace picker {

namespace {

// Every field starts in its not-given state, so an option that never appears leaves no mode, no
// workbook, empty texts and a zero binding.
struct Scan {
  std::optional<std::string> mode;
  ActTexts texts;
  std::optional<std::string> workbook;
  std::string sheet, cell, cell_value;
  int64_t hwnd = 0;
  uint32_t pid = 0;
  CollectorConfig collector;
};

using Store = void (*)(Scan&, const std::string&);

// The options that take the next argument as their value, verbatim (a later occurrence wins).
const std::array<std::pair<std::string_view, Store>, 26> kValueOptions{{
    {"--mode", [](Scan& s, const std::string& v) { s.mode = v; }},
    {"--workbook", [](Scan& s, const std::string& v) { s.workbook = v; }},
    {"--excel-hwnd", [](Scan& s, const std::string& v) { s.hwnd = parse_hwnd(v); }},
    {"--excel-pid", [](Scan& s, const std::string& v) { s.pid = parse_pid(v); }},
    {"--sheet", [](Scan& s, const std::string& v) { s.sheet = v; }},
    {"--cell", [](Scan& s, const std::string& v) { s.cell = v; }},
    {"--cell-value", [](Scan& s, const std::string& v) { s.cell_value = v; }},
    {"--work-title", [](Scan& s, const std::string& v) { s.texts.work_title = v; }},
    {"--act-type", [](Scan& s, const std::string& v) { s.texts.act_type = v; }},
    {"--final-number", [](Scan& s, const std::string& v) { s.texts.final_number = v; }},
    {"--act-date", [](Scan& s, const std::string& v) { s.texts.act_date = v; }},
    {"--axes", [](Scan& s, const std::string& v) { s.texts.axes = v; }},
    {"--marks", [](Scan& s, const std::string& v) { s.texts.marks = v; }},
    {"--date-start", [](Scan& s, const std::string& v) { s.texts.date_start = v; }},
    {"--date-end", [](Scan& s, const std::string& v) { s.texts.date_end = v; }},
    {"--act-sheet", [](Scan& s, const std::string& v) { s.texts.act_sheet = v; }},
    {"--cell-type", [](Scan& s, const std::string& v) { s.texts.cell_type = v; }},
    {"--cell-number", [](Scan& s, const std::string& v) { s.texts.cell_number = v; }},
    {"--cell-title", [](Scan& s, const std::string& v) { s.texts.cell_title = v; }},
    {"--cell-axes", [](Scan& s, const std::string& v) { s.texts.cell_axes = v; }},
    {"--cell-marks", [](Scan& s, const std::string& v) { s.texts.cell_marks = v; }},
    {"--cell-date-start", [](Scan& s, const std::string& v) { s.texts.cell_date_start = v; }},
    {"--cell-date-end", [](Scan& s, const std::string& v) { s.texts.cell_date_end = v; }},
    {"--cell-act-date", [](Scan& s, const std::string& v) { s.texts.cell_act_date = v; }},
    {"--folder", [](Scan& s, const std::string& v) { s.collector.folder = v; }},
    {"--output", [](Scan& s, const std::string& v) { s.collector.output = v; }},
}};

// The search compares exact, case-sensitive names one by one; null means the argument takes no
// value.
Store value_option(std::string_view arg) {
  for (const auto& [name, store] : kValueOptions)
    if (name == arg) return store;
  return nullptr;
}

// Decimal digits only, at least one, accumulated without overflow into `limit`.
std::optional<uint64_t> digits_value(std::string_view text, uint64_t limit) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned d = unsigned(c - '0');
    // This checks that value*10+d stays within limit without computing it. Example with limit
    // 4294967295 and value 429496729: d = 5 passes, since (4294967295-5)/10 is 429496729, and
    // gives 4294967295. d = 6 fails, since the bound drops to 429496728.
    if (value > (limit - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

}  // namespace

int64_t parse_hwnd(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The negative range reaches one further than the positive one.
  const uint64_t limit =
      negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
  // Example: "9223372036854775808" without a sign is above the positive limit and gives 0.
  auto value = digits_value(text, limit);
  if (!value) return 0;
  // The limit itself, 9223372036854775808, cannot be negated as an int64_t, so it maps straight to
  // the minimum.
  if (negative) return *value == limit ? std::numeric_limits<int64_t>::min() : -int64_t(*value);
  return int64_t(*value);
}

uint32_t parse_pid(std::string_view text) {
  // Only a plus sign is stripped; "-1" then fails in digits_value and gives 0.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto value = digits_value(text, std::numeric_limits<uint32_t>::max());
  return value ? uint32_t(*value) : 0;
}

LaunchOptions parse_command_line(const std::vector<std::string>& args) {
  Scan scan;
  for (size_t i = 0; i < args.size();) {
    const std::string& arg = args[i];
    if (arg == "--duplex") {
      scan.collector.duplex = true;
      i += 1;
    } else if (Store store = value_option(arg)) {
      if (i + 1 >= args.size()) break;  // an option given last has no value: earlier values stay
      // The value is taken verbatim even when it looks like an option: "--sheet --cell" stores
      // "--cell" as the sheet and consumes it.
      store(scan, args[i + 1]);
      i += 2;
    } else {
      i += 1;  // unknown options and stray values are ignored
    }
  }

  LaunchOptions out;
  // The picker mode, whether given or defaulted, becomes collector without a workbook; any other
  // mode, people for one, is kept.
  out.mode = scan.mode.value_or(std::string(kModePicker));
  if (out.mode == kModePicker && !scan.workbook) out.mode = std::string(kModeCollector);
  out.texts = std::move(scan.texts);
  // Sheet, cell, cell value and the Excel binding only survive inside the target, so without
  // --workbook they are dropped.
  if (scan.workbook) {
    out.target = ExcelTarget{std::move(*scan.workbook), std::move(scan.sheet), std::move(scan.cell),
                             std::move(scan.cell_value), ExcelBinding{scan.hwnd, scan.pid}};
  }
  out.collector = std::move(scan.collector);
  return out;
}

std::string collector_config_json(const CollectorConfig& config) {
  common::JsonWriter out;
  out.begin_object()
      .field("folder", config.folder)
      .field("duplex", config.duplex)
      .field("output", config.output)
      .end_object();
  return out.take();
}

}  // namespace picker
