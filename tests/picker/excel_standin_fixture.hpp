#pragma once
// An Excel stand-in from a fixture, with its journal in a scratch folder and the cell writer's
// log lines kept in memory.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "picker/cell_writer.hpp"
#include "picker_fixture.hpp"
#include "platform/office/excel_standin.hpp"

namespace picker_test {

// One Excel (main window 100 of process 42 with one workbook pane) holding one workbook.
inline nlohmann::json excel_fixture() {
  return nlohmann::json{
      {"windows",
       {{{"hwnd", 100}, {"pid", 42}, {"class", "XLMAIN"}},
        {{"hwnd", 101}, {"pid", 42}, {"class", "XLDESK"}, {"parent", 100}},
        {{"hwnd", 102}, {"pid", 42}, {"class", "EXCEL7"}, {"parent", 101}}}},
      {"workbooks",
       {{{"fullName", "C:\\Work\\Другая.xlsx"}, {"sheets", {"Лист1"}}},
        {{"fullName", "C:\\Work\\Книга.xlsm"}, {"sheets", {"БД", "Акт"}}}}},
  };
}

inline constexpr picker::ExcelBinding kBinding{100, 42};

class ExcelRun {
 public:
  explicit ExcelRun(nlohmann::json fixture = excel_fixture()) {
    fixture["journal"] = (dir_.path() / "journal.jsonl").string();
    auto made = platform::office::ExcelStandIn::from_json(fixture.dump());
    if (!made) throw std::runtime_error(made.error());
    host_ = std::move(*made);
  }
  picker::ComResult<void> write(std::string_view workbook, std::string_view sheet, std::string_view cell,
                                std::string_view text, picker::ExcelBinding binding = kBinding) {
    picker::ExcelAccess excel{*host_, *host_, [this](const std::string& m) { log.push_back(m); }};
    return picker::write_cell(excel, binding, workbook, sheet, cell, text);
  }
  std::vector<std::string> journal() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_.path() / "journal.jsonl");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Every object let go exactly once and the apartment left as often as it was entered.
  void expect_balanced() const {
    EXPECT_EQ(host_->references().live, 0);
    EXPECT_EQ(host_->references().over_released, 0);
    EXPECT_EQ(host_->apartment_entries(), host_->apartment_exits());
  }
  platform::office::ExcelStandIn& host() { return *host_; }
  std::vector<std::string> log;

 private:
  ScratchFolder dir_;
  std::unique_ptr<platform::office::ExcelStandIn> host_;
};

}  // namespace picker_test
