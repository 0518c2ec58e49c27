#pragma once
// Excel on this platform: an in-process model of one machine's windows and one Excel instance's
// open workbooks, loaded from a JSON fixture, that answers the same window, accessibility and
// late-bound calls as a running Excel. Every successful write is journalled (one JSON line per put:
// workbook, sheet, address, member, type, value) and every object reference and apartment entry
// is counted, so tests see what was written where and that nothing leaked.
//
// Fixture:
//   {"journal": "/path/excel.jsonl",
//    "comInit": "0x80010106",                      (the apartment entry's answer; default S_OK)
//    "windows": [{"hwnd": 100, "pid": 42, "class": "XLMAIN"},
//                {"hwnd": 101, "pid": 42, "class": "EXCEL7", "parent": 100,
//                 "accessible": "object" | "none" | "0x8001010A"}],
//    "workbooks": [{"fullName": "C:\\Папка\\Книга.xlsm", "sheets": ["БД", "Акт"]}],
//    "countType": "i4" | "i2" | "r8" | "nan" | "bstr",  (how Count comes back)
//    "empty": ["FullName"],                         (members whose read gives VT_EMPTY)
//    "failures": [{"call": "put Value", "code": "0x8001010A", "description": "...",
//                  "cell": "B7"}]}                  ("get M", "put M", "name M"; cell optional)
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/office/automation.hpp"
#include "platform/office/standin_object.hpp"

namespace platform::office {

struct ExcelModel;

class ExcelStandIn : public ComRuntime, public WindowSystem {
 public:
  static common::Result<std::unique_ptr<ExcelStandIn>> from_json(std::string_view fixture);
  // $ZT_PICKER_EXCEL names the fixture; without it, a machine on which no Excel window exists.
  static common::Result<std::unique_ptr<ExcelStandIn>> from_environment();
  ~ExcelStandIn() override;

  HResult initialize_apartment() override;
  void uninitialize() override;
  HResult create_instance(std::string_view clsid, Dispatch** out) override;
  std::optional<std::string> take_error_description() override;
  std::string system_message(HResult code) override;
  std::optional<std::u16string> variant_text(const Variant& value) override;

  bool is_window(WindowHandle window) override;
  uint32_t window_process_id(WindowHandle window) override;
  void enum_child_windows(WindowHandle parent, const WindowProc& proc) override;
  void enum_windows(const WindowProc& proc) override;
  std::u16string class_name(WindowHandle window, size_t units) override;
  HResult accessible_object(WindowHandle window, int32_t object_id, Dispatch** out) override;

  const ReferenceCount& references() const;
  int apartment_entries() const { return entries_; }
  int apartment_exits() const { return exits_; }

 private:
  explicit ExcelStandIn(std::unique_ptr<ExcelModel> model);
  std::unique_ptr<ExcelModel> model_;
  int entries_ = 0;
  int exits_ = 0;
};

}  // namespace platform::office
