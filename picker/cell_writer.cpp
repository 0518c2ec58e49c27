#include "picker/cell_writer.hpp"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

#include <fmt/format.h>

#include "common/text.hpp"
#include "picker/cell_values.hpp"
#include "picker/excel_calls.hpp"
#include "picker/launch_files.hpp"
#include "picker/quoted_text.hpp"

namespace picker {

namespace office = platform::office;
using office::DispatchRef;
using office::HResult;
using office::Variant;
using office::VarType;

namespace {

constexpr std::string_view kNoBinding =
    "Не передана привязка к Excel. Обновите книгу Зентаро и заново откройте picker из неё.";
constexpr std::string_view kWindowClosed =
    "Окно Excel, открывшее picker, уже закрыто. Откройте picker заново из нужной книги.";
constexpr std::string_view kStaleBinding =
    "Привязка к процессу Excel устарела. Откройте picker заново из нужной книги.";
constexpr std::string_view kNoPane =
    "В исходном процессе Excel нет доступного окна книги. Возможно, книга закрыта. Откройте picker заново из "
    "нужной книги.";
constexpr std::string_view kPaneClass = "EXCEL7";
constexpr size_t kClassBuffer = 64;

bool is_busy(HResult code) {
  auto bits = uint32_t(code);
  return bits == 0x8001010A || bits == 0x8001010B || bits == 0x80010001;
}

std::string binding_text(const ExcelBinding& b) {
  return fmt::format("ExcelBinding {{ hwnd: {}, pid: {} }}", b.hwnd, b.pid);
}

ComError invalid(std::string_view message) { return com_error(office::kInvalidArg, std::string(message)); }

std::optional<ComError> check_binding(office::WindowSystem& windows, const ExcelBinding& b) {
  if (b.hwnd == 0 || b.pid == 0) return invalid(kNoBinding);
  if (!windows.is_window(b.hwnd)) return invalid(kWindowClosed);
  if (windows.window_process_id(b.hwnd) != b.pid) return invalid(kStaleBinding);
  return std::nullopt;
}

// Count as Excel may give it: I4 as is, I2 widened, R8 clamped and truncated (NaN 0), else 0.
int32_t count_of(const Variant& v) {
  switch (v.type()) {
    case VarType::I4: return v.as_i4();
    case VarType::I2: return v.as_i2();
    case VarType::R8: {
      double d = v.as_r8();
      if (std::isnan(d)) return 0;
      d = std::clamp(d, -2147483648.0, 2147483647.0);
      return int32_t(std::trunc(d));
    }
    default: return 0;
  }
}

std::string joined(const std::vector<std::string>& names, std::string_view none) {
  if (names.empty()) return std::string(none);
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += "; ";
    out += names[i];
  }
  return out;
}

// Reads a member that holds an object: a failed read wrapped in `context`, no object unwrapped.
ComResult<DispatchRef> object_member(office::ComRuntime& com, office::Dispatch& from, std::string_view member,
                                     std::string_view context, const std::vector<const Variant*>& args = {}) {
  auto value = excel_invoke(com, from, member, args);
  if (!value) return com_fail(wrap(context, value.error()));
  return excel_variant_to_dispatch(*value);
}

ComResult<int32_t> count_member(office::ComRuntime& com, office::Dispatch& from, std::string_view context) {
  auto value = excel_invoke(com, from, "Count");
  if (!value) return com_fail(wrap(context, value.error()));
  return count_of(*value);
}

struct Found {
  DispatchRef application;
  DispatchRef workbook;
  DispatchRef sheet;
};

ComResult<DispatchRef> find_application(ExcelAccess& excel, const ExcelBinding& binding) {
  if (auto bad = check_binding(excel.windows, binding)) return com_fail(*bad);
  PaneSearch search{{}, binding.pid};
  excel.windows.enum_child_windows(binding.hwnd, [&](office::WindowHandle w) {
    return excel_pane_enum_proc(excel.windows, w, search);
  });
  if (search.panes.empty())
    excel.windows.enum_windows([&](office::WindowHandle w) { return excel_top_window_enum_proc(excel.windows, w, search); });
  if (search.panes.empty()) return com_fail(invalid(kNoPane));

  DispatchRef pane;
  for (auto window : search.panes) {
    office::Dispatch* object = nullptr;
    HResult hr = excel.windows.accessible_object(window, office::kObjidNativeOm, &object);
    if (!office::failed(hr) && object) {
      pane = DispatchRef::adopt(object);
      break;
    }
    if (office::failed(hr) && is_busy(hr)) return com_fail(com_error_from_code(excel.com, hr));
  }
  if (!pane) return com_fail(invalid(kNoPane));

  auto value = excel_invoke(excel.com, *pane.get(), "Application");
  if (!value) return com_fail(std::move(value.error()));
  auto application = excel_variant_to_dispatch(*value);
  if (!application) return com_fail(std::move(application.error()));
  value->clear();
  pane.reset();
  if (auto bad = check_binding(excel.windows, binding)) return com_fail(*bad);
  return application;
}

ComResult<DispatchRef> find_workbook(office::ComRuntime& com, office::Dispatch& application, std::string_view workbook) {
  auto books = object_member(com, application, "Workbooks", "Excel.Workbooks: ");
  if (!books) return com_fail(std::move(books.error()));
  auto count = count_member(com, *books->get(), "Excel.Workbooks.Count: ");
  if (!count) return com_fail(std::move(count.error()));
  const std::string wanted = normalize_workbook_path(workbook);
  std::vector<std::string> open;
  for (int32_t i = 1; i <= *count; ++i) {
    Variant index = Variant::i4(i);
    auto book = object_member(com, *books->get(), "Item", fmt::format("Excel.Workbooks.Item({}): ", i), {&index});
    if (!book) return com_fail(std::move(book.error()));
    auto name_value = excel_invoke(com, *book->get(), "FullName");
    if (!name_value) return com_fail(wrap("Excel.Workbook.FullName: ", name_value.error()));
    auto name = excel_variant_to_text(com, *name_value);
    if (!name) return com_fail(std::move(name.error()));
    open.push_back(*name);
    if (normalize_workbook_path(*name) == wanted) return std::move(*book);
  }
  return com_fail(com_error(office::kDispException,
                            "Книга больше не открыта в исходном процессе Excel. Откройте picker заново из нужной "
                            "книги. Requested=" + quoted(workbook) + "; open=" + joined(open, "<нет открытых книг>")));
}

ComResult<DispatchRef> find_sheet(office::ComRuntime& com, office::Dispatch& workbook, std::string_view sheet) {
  auto sheets = object_member(com, workbook, "Worksheets", "Excel.Workbook.Worksheets: ");
  if (!sheets) return com_fail(std::move(sheets.error()));
  auto count = count_member(com, *sheets->get(), "Excel.Workbook.Worksheets.Count: ");
  if (!count) return com_fail(std::move(count.error()));
  std::vector<std::string> names;
  for (int32_t i = 1; i <= *count; ++i) {
    Variant index = Variant::i4(i);
    auto item = object_member(com, *sheets->get(), "Item", fmt::format("Excel.Worksheets.Item({}): ", i), {&index});
    if (!item) return com_fail(std::move(item.error()));
    auto name_value = excel_invoke(com, *item->get(), "Name");
    if (!name_value) return com_fail(wrap(fmt::format("Excel.Worksheet.Name({}): ", i), name_value.error()));
    auto name = excel_variant_to_text(com, *name_value);
    if (!name) return com_fail(std::move(name.error()));
    names.push_back(*name);
    if (*name == sheet) return std::move(*item);
  }
  return com_fail(com_error(office::kDispException, "Worksheet is not found. Requested=" + quoted(sheet) +
                                                        "; available=" + joined(names, "<нет листов>")));
}

ComResult<void> store(office::ComRuntime& com, office::Dispatch& sheet_object, std::string_view workbook,
                      std::string_view sheet, std::string_view cell, std::string_view text) {
  const std::string where =
      "workbook=" + quoted(workbook) + ", sheet=" + quoted(sheet) + ", cell=" + quoted(cell) + ": ";
  Variant address = Variant::bstr(office::to_utf16(common::trim_unicode(cell)));
  auto range_value = excel_invoke(com, sheet_object, "Range", {&address});
  if (!range_value) return com_fail(wrap("Excel.Range failed for " + where, range_value.error()));
  auto range = excel_variant_to_dispatch(*range_value);
  if (!range) return com_fail(wrap("Excel.Range returned no dispatch for " + where, range.error()));

  if (auto serial = parse_cell_date(text)) {
    Variant value = Variant::r8(*serial);
    if (auto put = excel_put(com, *range->get(), "Value", value); !put) return put;
    Variant format = Variant::bstr(office::to_utf16(kDateFormat));
    return excel_put(com, *range->get(), "NumberFormatLocal", format);
  }
  Variant value = Variant::bstr(office::to_utf16(text));
  return excel_put(com, *range->get(), "Value", value);
}

// Everything after COM was entered, until the last object is let go.
ComResult<void> bound_write(ExcelAccess& excel, const ExcelBinding& binding, std::string_view workbook,
                            std::string_view sheet, std::string_view cell, std::string_view text) {
  auto application = find_application(excel, binding);
  if (!application) return com_fail(std::move(application.error()));
  auto book = find_workbook(excel.com, *application->get(), workbook);
  if (!book) return com_fail(std::move(book.error()));
  auto sheet_object = find_sheet(excel.com, *book->get(), sheet);
  if (!sheet_object) return com_fail(std::move(sheet_object.error()));
  return store(excel.com, *sheet_object->get(), workbook, sheet, cell, text);
}

}  // namespace

bool excel_pane_enum_proc(office::WindowSystem& windows, office::WindowHandle window, PaneSearch& search) {
  uint32_t pid = windows.window_process_id(window);
  std::u16string name = windows.class_name(window, kClassBuffer);
  if (!name.empty() && pid == search.pid && office::from_utf16(name) == kPaneClass) search.panes.push_back(window);
  return true;
}

bool excel_top_window_enum_proc(office::WindowSystem& windows, office::WindowHandle window, PaneSearch& search) {
  if (windows.window_process_id(window) == search.pid)
    windows.enum_child_windows(window, [&](office::WindowHandle w) { return excel_pane_enum_proc(windows, w, search); });
  return true;
}

ComResult<void> write_cell(ExcelAccess& excel, const ExcelBinding& binding, std::string_view workbook,
                           std::string_view sheet, std::string_view cell, std::string_view text) {
  if (common::is_blank_unicode(workbook))
    return com_fail(invalid("Excel write target has an empty workbook path"));
  if (common::is_blank_unicode(sheet))
    return com_fail(invalid("Excel write target has an empty sheet name for workbook " + quoted(workbook)));
  if (common::is_blank_unicode(cell))
    return com_fail(invalid("Excel write target has an empty cell address for workbook " + quoted(workbook) +
                            ", sheet " + quoted(sheet)));

  excel.log(fmt::format("write_cell start binding={} workbook={} sheet={} cell={} value_len={}", binding_text(binding),
                        quoted(workbook), quoted(sheet), quoted(cell), text.size()));

  HResult entered = excel.com.initialize_apartment();
  if (office::failed(entered)) return com_fail(com_error_from_code(excel.com, entered));

  auto written = bound_write(excel, binding, workbook, sheet, cell, text);
  if (!written) {
    ComError error = std::move(written.error());
    if (is_busy(error.code)) {
      excel.log("Excel rejected write: " + error.text());
      error = com_error(error.code, std::string(kExcelBusy));
    }
    excel.log(fmt::format("write_cell failed workbook={} sheet={} cell={} error={}", quoted(workbook), quoted(sheet),
                          quoted(cell), error.text()));
    written = com_fail(std::move(error));
  }
  excel.com.uninitialize();
  return written;
}

void append_com_debug_log(const std::string& message) {
  std::error_code ec;
  const auto folder = data_folder();
  std::filesystem::create_directories(folder, ec);
  if (ec) return;
  auto since = std::chrono::system_clock::now().time_since_epoch();
  long long seconds = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
  std::ofstream out(folder / "com-debug.log", std::ios::binary | std::ios::app);
  if (!out) return;
  out << seconds << " | " << message << '\n';
}

}  // namespace picker
