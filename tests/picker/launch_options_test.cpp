/*
 * Checks how parse_command_line turns an argument list into launch options: the mode, an optional
 * workbook target with its sheet, cell and Excel binding, the text options and the collector
 * settings. It also checks the parse_hwnd and parse_pid number rules and the window settings
 * mode_window gives each mode. Each table test runs a case's arguments through the parser and
 * compares one field. The cases fix the parser's rules: an option takes the next argument
 * verbatim, the last occurrence wins, and an option given last keeps the earlier value. Unknown
 * and stray arguments are skipped, and target fields survive only when --workbook is given.
 */
#include "picker/launch_options.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "picker/mode_window.hpp"

namespace {

using picker::parse_command_line;
using Args = std::vector<std::string>;

// The rows trace the mode rule. With no usable --mode, the mode is "picker" when a workbook is
// named and "collector" otherwise. An explicit "picker" without a workbook also becomes
// "collector", and any other given mode is kept exactly as written.
TEST(CommandLine, ModeAndTarget) {
  struct Case {
    Args args;
    std::string mode;
    bool has_target;
  } cases[] = {
      {{}, "collector", false},  // the default picker needs a workbook
      {{"--workbook", "C:/a/book.xlsm"}, "picker", true},
      {{"--workbook", ""}, "picker", true},     // an empty value still names a workbook
      {{"--mode", "Picker"}, "Picker", false},  // case-sensitive
      {{"--mode", "people"}, "people", false},
      {{"--mode", "picker"}, "collector", false},
      {{"--mode=act"}, "collector", false},                                        // no "=" form
      {{"--mode", "act", "--mode", "people", "--workbook", "b"}, "people", true},  // the last one wins
      {{"--mode", "act", "--mode"}, "act", false},                                 // an option given last has no value
      {{"--workbook"}, "collector", false},
      {{"stray", "", "--unknown", "x", "--mode", "act"}, "act", false},
  };
  // The cases have no names, so PrintToString labels each failure with the whole argument list.
  for (const auto& c : cases) {
    auto o = parse_command_line(c.args);
    EXPECT_EQ(o.mode, c.mode) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o.target.has_value(), c.has_target) << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLine, ValuesAreTakenVerbatimAndTheLastOneWins) {
  // Traced: --axes takes " Оси " untrimmed, then the second --axes takes "--marks", so --marks is
  // never read as an option. "Работы" survives because the final --work-title has nothing after
  // it.
  auto o = parse_command_line({"--sheet", "--cell", "B2", "--axes", " Оси ", "--axes", "--marks", "--workbook",
                               "/w/b.xlsm", "--cell-value", "x;y", "--work-title", "Работы", "--work-title"});
  // The sheet and cell values are kept even though --sheet comes before --workbook, so where the
  // workbook option stands in the list does not matter.
  ASSERT_TRUE(o.target);
  EXPECT_EQ(o.target->sheet, "--cell");  // a value may begin with "--"
  EXPECT_EQ(o.target->cell, "");         // "B2" was a stray value
  EXPECT_EQ(o.target->cell_value, "x;y");
  EXPECT_EQ(o.texts.axes, "--marks");  // the second --axes took the next argument
  EXPECT_EQ(o.texts.marks, "");
  EXPECT_EQ(o.texts.work_title, "Работы");  // the second --work-title, given last, had no value
}

// Each of the seventeen text options gets a value equal to its position. The loop can then check
// every field against to_string(i + 1), and a mix-up between two fields shows up as a wrong
// number.
TEST(CommandLine, EveryTextOptionFillsItsField) {
  Args args = {"--work-title",    "1",  "--act-type",   "2",  "--final-number",    "3",  "--act-date",      "4",
               "--axes",          "5",  "--marks",      "6",  "--date-start",      "7",  "--date-end",      "8",
               "--act-sheet",     "9",  "--cell-type",  "10", "--cell-number",     "11", "--cell-title",    "12",
               "--cell-axes",     "13", "--cell-marks", "14", "--cell-date-start", "15", "--cell-date-end", "16",
               "--cell-act-date", "17"};
  auto t = parse_command_line(args).texts;
  std::vector<std::string> got = {t.work_title,    t.act_type,     t.final_number, t.act_date,   t.axes,
                                  t.marks,         t.date_start,   t.date_end,     t.act_sheet,  t.cell_type,
                                  t.cell_number,   t.cell_title,   t.cell_axes,    t.cell_marks, t.cell_date_start,
                                  t.cell_date_end, t.cell_act_date};
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], std::to_string(i + 1));
}

TEST(CommandLine, TargetFieldsAreDroppedWithoutWorkbook) {
  // --sheet and --excel-pid are parsed but dropped because no --workbook is given.
  auto o = parse_command_line({"--sheet", "S", "--excel-pid", "7", "--mode", "people"});
  EXPECT_FALSE(o.target);
  // A workbook alone still creates a target, with an empty sheet and a zero hwnd and pid.
  auto w = parse_command_line({"--workbook", "/b.xlsm"});
  ASSERT_TRUE(w.target);
  EXPECT_EQ(w.target->sheet, "");
  EXPECT_EQ(w.target->binding.hwnd, 0);
  EXPECT_EQ(w.target->binding.pid, 0u);
}

TEST(CommandLine, Collector) {
  auto none = parse_command_line({});
  // A missing folder or output is written as null, while an empty one (the empty --output below)
  // is written as "".
  EXPECT_EQ(picker::collector_config_json(none.collector), R"({"folder":null,"duplex":false,"output":null})");
  // --duplex takes no value and stays true when repeated. The last --folder wins, and its quotes
  // come out escaped in the JSON.
  auto o = parse_command_line({"--duplex", "--folder", "/a", "--duplex", "--folder", "/b \"q\"", "--output", ""});
  EXPECT_EQ(picker::collector_config_json(o.collector), R"({"folder":"/b \"q\"","duplex":true,"output":""})");
}

// parse_hwnd reads a signed 64-bit decimal and parse_pid an unsigned 32-bit one. Both accept one
// optional sign and leading zeros, and both give 0 for hex, spaces, fractions, a bare sign,
// trailing letters or an empty text.
TEST(CommandLine, Numbers) {
  struct Case {
    std::string text;
    int64_t hwnd;
    uint32_t pid;
  } cases[] = {
      {"-123", -123, 0},
      {"+42", 42, 42},
      {"7", 7, 7},
      {"0x1F", 0, 0},
      {"12a", 0, 0},
      {"", 0, 0},
      {"+", 0, 0},
      {"-", 0, 0},
      {" 5", 0, 0},
      {"7.0", 0, 0},
      {"-1", -1, 0},
      {"9223372036854775807", std::numeric_limits<int64_t>::max(), 0},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(), 0},
      {"9223372036854775808", 0, 0},
      {"4294967295", 4294967295, 4294967295u},
      {"4294967296", 4294967296, 0},
      {"00042", 42, 42},
  };
  // A value just past a type's range gives 0 instead of wrapping: 9223372036854775808 fails for
  // hwnd, and 4294967296 fails for pid but still fits hwnd. Any negative text gives a pid of 0.
  for (const auto& c : cases) {
    EXPECT_EQ(picker::parse_hwnd(c.text), c.hwnd) << c.text;
    EXPECT_EQ(picker::parse_pid(c.text), c.pid) << c.text;
  }
  // A later unparsable value replaces an earlier good one with 0.
  auto o = parse_command_line({"--workbook", "b", "--excel-hwnd", "5", "--excel-hwnd", "x", "--excel-pid", "9"});
  EXPECT_EQ(o.target->binding.hwnd, 0);
  EXPECT_EQ(o.target->binding.pid, 9u);
}

// mode_window_json writes the keys in a fixed order, so each expected string must match byte for
// byte. The people window starts hidden and sets windowState, while the act window cannot be
// resized and has no minimum size.
TEST(ModeWindows, EachModeOpensItsWindow) {
  struct Case {
    std::string mode;
    std::string json;
  } cases[] = {
      {"act",
       R"({"label":"main","page":"index.html","title":"Генерация акта","width":380,"height":170,"minWidth":null,"minHeight":null,"resizable":false,"visible":true,"decorations":true,"alwaysOnTop":true,"center":true,"windowState":false})"},
      {"collector",
       R"({"label":"collector","page":"index.html","title":"Зентаро","width":720,"height":560,"minWidth":620,"minHeight":460,"resizable":true,"visible":true,"decorations":true,"alwaysOnTop":false,"center":true,"windowState":false})"},
      {"people",
       R"({"label":"main","page":"index.html","title":"Выбор представителей","width":1100,"height":750,"minWidth":1100,"minHeight":480,"resizable":true,"visible":false,"decorations":true,"alwaysOnTop":true,"center":true,"windowState":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(picker::mode_window_json(picker::mode_window(c.mode)), c.json) << c.mode;
  // Any other name, including case variants of known modes and the empty string, falls back to the
  // main picker window.
  for (std::string other : {"picker", "People", "viewer", "", "Act"}) {
    auto w = picker::mode_window(other);
    EXPECT_EQ(w.label, "main") << other;
    EXPECT_EQ(w.title, "Выбор материала") << other;
    EXPECT_TRUE(w.remembers_state) << other;
  }
}

}  // namespace
