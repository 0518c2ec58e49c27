/*
 * Writes one text into one cell of a workbook held by the Excel process that the picker was opened
 * from, and appends lines to a COM debug log. write_cell checks the target, enters a COM apartment
 * and runs bound_write. bound_write checks the window and process binding, finds an EXCEL7 pane of
 * that process, and climbs from the pane's native object model to Application. From there it finds
 * the workbook by its folded full name and the sheet by its exact name, then stores the value. The
 * apartment is left only after the objects from that chain are let go, and busy rejections are
 * reworded to kExcelBusy.
 */
#include "picker/cell_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>

#include <fmt/format.h>
#include <unicode/utf8.h>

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

// These three codes are the ones treated as Excel refusing the call; find_application stops on
// them, and write_cell replaces their text.
bool is_busy(HResult code) {
  auto bits = uint32_t(code);
  return bits == 0x8001010A || bits == 0x8001010B || bits == 0x80010001;
}

std::string binding_text(const ExcelBinding& b) {
  return fmt::format("ExcelBinding {{ hwnd: {}, pid: {} }}", b.hwnd, b.pid);
}

ComError invalid(std::string_view message) { return com_error(office::kInvalidArg, std::string(message)); }

std::optional<ComError> check_binding(office::WindowSystem& windows, const ExcelBinding& b) {
  // The checks run in this order: a missing binding, a closed window, then a window now owned by
  // another process id.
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
      // Example: 3.7 gives 3, -2.9 gives -2 and 1e12 gives 2147483647; the clamp keeps the cast in
      // range.
      d = std::clamp(d, -2147483648.0, 2147483647.0);
      return int32_t(std::trunc(d));
    }
    default: return 0;
  }
}

std::string joined(const std::vector<std::string>& names, std::string_view none) {
  // Example: {"a", "b"} gives "a; b", and an empty list gives the text in none.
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
  // Only the invoke error gets the context prefix; a value that is not an object fails with the
  // error from excel_variant_to_dispatch.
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
  // The child windows of the bound window are searched first. All top windows of the same process
  // are searched only when none of those children is a pane.
  PaneSearch search{{}, binding.pid};
  excel.windows.enum_child_windows(
      binding.hwnd, [&](office::WindowHandle w) { return excel_pane_enum_proc(excel.windows, w, search); });
  if (search.panes.empty())
    excel.windows.enum_windows(
        [&](office::WindowHandle w) { return excel_top_window_enum_proc(excel.windows, w, search); });
  if (search.panes.empty()) return com_fail(invalid(kNoPane));

  DispatchRef pane;
  // The first pane that yields its object model wins. A busy failure ends the search at once, and
  // any other failure moves on to the next pane.
  for (auto window : search.panes) {
    office::Dispatch* object = nullptr;
    HResult hr = excel.windows.accessible_object(window, office::kObjidNativeOm, &object);
    if (!office::failed(hr) && object) {
      pane = DispatchRef::adopt(object);
      break;
    }
    if (office::failed(hr) && is_busy(hr)) return com_fail(com_error_from_code(excel.com, hr));
  }
  // Here every pane failed without a busy code or gave no object, so the message is the same as
  // when no pane was found.
  if (!pane) return com_fail(invalid(kNoPane));

  auto value = excel_invoke(excel.com, *pane.get(), "Application");
  if (!value) return com_fail(std::move(value.error()));
  auto application = excel_variant_to_dispatch(*value);
  if (!application) return com_fail(std::move(application.error()));
  // The variant and the pane are let go before the binding is checked again. The second check
  // catches a window that was closed, or handed to another process, during the search.
  value->clear();
  pane.reset();
  if (auto bad = check_binding(excel.windows, binding)) return com_fail(*bad);
  return application;
}

ComResult<DispatchRef> find_workbook(office::ComRuntime& com, office::Dispatch& application,
                                     std::string_view workbook) {
  auto books = object_member(com, application, "Workbooks", "Excel.Workbooks: ");
  if (!books) return com_fail(std::move(books.error()));
  auto count = count_member(com, *books->get(), "Excel.Workbooks.Count: ");
  if (!count) return com_fail(std::move(count.error()));
  const std::string wanted = normalize_workbook_path(workbook);
  std::vector<std::string> open;
  // Workbooks are indexed from 1 to Count; a Count of 0 or less skips the loop and the error shows
  // the placeholder.
  for (int32_t i = 1; i <= *count; ++i) {
    Variant index = Variant::i4(i);
    auto book = object_member(com, *books->get(), "Item", fmt::format("Excel.Workbooks.Item({}): ", i), {&index});
    if (!book) return com_fail(std::move(book.error()));
    auto name_value = excel_invoke(com, *book->get(), "FullName");
    if (!name_value) return com_fail(wrap("Excel.Workbook.FullName: ", name_value.error()));
    auto name = excel_variant_to_text(com, *name_value);
    if (!name) return com_fail(std::move(name.error()));
    open.push_back(*name);
    // Both sides are folded, so "C:/X/Book.xlsx" matches "c:\x\book.xlsx". The first match is
    // returned, and later books are not read.
    if (normalize_workbook_path(*name) == wanted) return std::move(*book);
  }
  // clang-format off
  return com_fail(com_error(office::kDispException,
                            "Книга больше не открыта в исходном процессе Excel. Откройте picker заново из нужной "
                            "книги. Requested=" + quoted(workbook) + "; open=" + joined(open, "<нет открытых книг>")));
  // clang-format on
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
    // Sheet names are compared byte for byte, with no trimming and no case folding, unlike the
    // workbook path.
    if (*name == sheet) return std::move(*item);
  }
  return com_fail(com_error(office::kDispException, "Worksheet is not found. Requested=" + quoted(sheet) +
                                                        "; available=" + joined(names, "<нет листов>")));
}

ComResult<void> store(office::ComRuntime& com, office::Dispatch& sheet_object, std::string_view workbook,
                      std::string_view sheet, std::string_view cell, std::string_view text) {
  // This prefix is used by the Range errors only; the put errors are returned without it.
  const std::string where =
      "workbook=" + quoted(workbook) + ", sheet=" + quoted(sheet) + ", cell=" + quoted(cell) + ": ";
  // Only the address is trimmed; the text is written as given, though parse_cell_date trims its
  // own copy.
  Variant address = Variant::bstr(office::to_utf16(common::trim_unicode(cell)));
  auto range_value = excel_invoke(com, sheet_object, "Range", {&address});
  if (!range_value) return com_fail(wrap("Excel.Range failed for " + where, range_value.error()));
  auto range = excel_variant_to_dispatch(*range_value);
  if (!range) return com_fail(wrap("Excel.Range returned no dispatch for " + where, range.error()));

  // A date text becomes a numeric serial and gets the local date format; if the value put fails,
  // the format is not touched.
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

// The function always returns true, so enumeration goes on and every matching pane is collected in
// enumeration order.
bool excel_pane_enum_proc(office::WindowSystem& windows, office::WindowHandle window, PaneSearch& search) {
  uint32_t pid = windows.window_process_id(window);
  std::u16string name = windows.class_name(window, kClassBuffer);
  // A pane must belong to the bound process and have exactly this class name, read into a buffer
  // of 64 units.
  if (!name.empty() && pid == search.pid && office::from_utf16(name) == kPaneClass) search.panes.push_back(window);
  return true;
}

bool excel_top_window_enum_proc(office::WindowSystem& windows, office::WindowHandle window, PaneSearch& search) {
  // Only windows of the bound process have their children searched.
  if (windows.window_process_id(window) == search.pid)
    windows.enum_child_windows(window,
                               [&](office::WindowHandle w) { return excel_pane_enum_proc(windows, w, search); });
  return true;
}

ComResult<void> write_cell(ExcelAccess& excel, const ExcelBinding& binding, std::string_view workbook,
                           std::string_view sheet, std::string_view cell, std::string_view text) {
  // Blank targets are refused before anything is logged or COM is entered.
  if (common::is_blank_unicode(workbook)) return com_fail(invalid("Excel write target has an empty workbook path"));
  if (common::is_blank_unicode(sheet))
    return com_fail(invalid("Excel write target has an empty sheet name for workbook " + quoted(workbook)));
  if (common::is_blank_unicode(cell))
    return com_fail(invalid("Excel write target has an empty cell address for workbook " + quoted(workbook) +
                            ", sheet " + quoted(sheet)));

  // Only the length of the text is logged, not the text itself.
  excel.log(fmt::format("write_cell start binding={} workbook={} sheet={} cell={} value_len={}", binding_text(binding),
                        quoted(workbook), quoted(sheet), quoted(cell), text.size()));

  HResult entered = excel.com.initialize_apartment();
  // A failed apartment entry returns before uninitialize; uninitialize runs only after a
  // successful entry.
  if (office::failed(entered)) return com_fail(com_error_from_code(excel.com, entered));

  auto written = bound_write(excel, binding, workbook, sheet, cell, text);
  if (!written) {
    ComError error = std::move(written.error());
    // The original busy text is logged first; then the error keeps its code but carries kExcelBusy
    // as its text.
    if (is_busy(error.code)) {
      excel.log("Excel rejected write: " + error.text());
      error = com_error(error.code, std::string(kExcelBusy));
    }
    excel.log(fmt::format("write_cell failed workbook={} sheet={} cell={} error={}", quoted(workbook), quoted(sheet),
                          quoted(cell), error.text()));
    written = com_fail(std::move(error));
  }
  // bound_write has returned by this point, so its local objects are released before the apartment
  // is left.
  excel.com.uninitialize();
  return written;
}

namespace {

// The log's folder, opened when it is this user's own: made owner-only when missing, tightened
// to owner-only when found looser; a link or another user's folder is no place for the log (in
// the shared /tmp another user could make it first, with the log linked to this user's files).
int open_log_folder(const std::filesystem::path& folder) {
  // Any failing step returns -1; a returned descriptor belongs to the caller, who must close it.
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return -1;
  // EEXIST lets an existing folder through, and O_NOFOLLOW then refuses it if it is a symbolic
  // link.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  bool own = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  // Example: a folder at 0755 owned by this user is changed to 0700; if fchmod fails, the folder
  // is refused.
  if (own && (st.st_mode & 077) != 0) own = ::fchmod(fd, 0700) == 0;
  if (!own) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One message is one line: line breaks and other control characters are written escaped, as
// the quoted form writes them, and bytes that are no UTF-8 as U+FFFD.
std::string log_line_text(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  int32_t i = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
  const auto length = int32_t(message.size());
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past one code point and gives a negative c for an ill-formed sequence, which
    // becomes one U+FFFD.
    U8_NEXT(bytes, i, length, c);
    switch (c) {
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029) {
      out += fmt::format("\\u{{{:x}}}", uint32_t(c));
    } else {
      // Valid printable characters are copied as their original bytes.
      out.append(message.substr(size_t(start), size_t(i - start)));
    }
  }
  return out;
}

}  // namespace

void append_com_debug_log(const std::string& message) {
  // Every failure here is silent: the log never reports its own errors.
  const int folder = open_log_folder(data_folder());
  if (folder < 0) return;
  // Appended, never through a link, never into anything but a regular file (a FIFO would block).
  const int fd =
      ::openat(folder, "com-debug.log", O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  ::close(folder);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    // Seconds since the epoch, held at 0 for a clock set before it; a line looks like "SECONDS |
    // text".
    long long seconds = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
    const std::string line = std::to_string(seconds) + " | " + log_line_text(message) + "\n";
    // One write: a line appended whole, not interleaved with another process's.
    [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
  }
  ::close(fd);
}

}  // namespace picker
