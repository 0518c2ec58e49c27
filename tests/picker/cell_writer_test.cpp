/*
 * Tests writing one value into a cell of an open workbook through Excel automation, run by
 * ExcelRun against a JSON fixture of windows, workbooks and injected call failures. A write starts
 * from the bound window handle and process id and takes an automation object from an EXCEL7 pane
 * of that process. It finds the workbook by normal path and the sheet by exact name, then puts
 * Value and, for date text, NumberFormatLocal. Tests read the journal of successful puts, the log
 * lines and the error code and message, and call expect_balanced after each run. The last tests
 * cover append_com_debug_log: its line format, the places it refuses to write into, and escaping.
 */
#include "picker/cell_writer.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>

#include "excel_standin_fixture.hpp"
#include "picker/quoted_text.hpp"

namespace {

using nlohmann::json;
using picker_test::excel_fixture;
using picker_test::ExcelRun;

constexpr const char* kBook = "C:\\Work\\Книга.xlsm";
const std::string kStart =
    R"(write_cell start binding=ExcelBinding { hwnd: 100, pid: 42 } workbook="C:\\Work\\Книга.xlsm" sheet="БД" cell="B7" value_len=)";

// Rebuilds the journal line ExcelRun keeps for one successful put, with workbook and sheet fixed
// to kBook and БД, so expectations name only address, member, VARIANT type and value.
std::string put(const std::string& address, const std::string& member, const std::string& type,
                const std::string& value) {
  return R"({"workbook":"C:\\Work\\Книга.xlsm","sheet":"БД","address":")" + address + R"(","member":")" + member +
         R"(","type":")" + type + R"(","value":)" + value + "}";
}

// A date text is trimmed and put as a VT_R8 serial, then given a NumberFormatLocal. Other text,
// empty or padded, is put unchanged as VT_BSTR. The cell address is trimmed.
TEST(CellWriter, WritesTextsAndDatesIntoTheNamedSheetOfTheMatchingWorkbook) {
  ExcelRun excel;
  // The path differs in ASCII case, slashes, a trailing slash and blanks: still the same workbook.
  ASSERT_TRUE(excel.write(" c:/work/Книга.xlsm/ ", "БД", " B7 ", "Бетон В25"));
  ASSERT_TRUE(excel.write(kBook, "БД", "C3", " 15.01.2024 "));
  ASSERT_TRUE(excel.write(kBook, "БД", "C4", ""));
  ASSERT_TRUE(excel.write(kBook, "БД", "C5", " текст с пробелами "));
  EXPECT_EQ(excel.journal(), (std::vector<std::string>{
                                 put("B7", "Value", "VT_BSTR", R"("Бетон В25")"),
                                 put("C3", "Value", "VT_R8", "45306.0"),
                                 put("C3", "NumberFormatLocal", "VT_BSTR", R"("ДД.ММ.ГГГГ")"),
                                 put("C4", "Value", "VT_BSTR", R"("")"),
                                 put("C5", "Value", "VT_BSTR", R"(" текст с пробелами ")"),
                             }));
  // Only the start line, with the untrimmed texts quoted and the text's length in bytes.
  ASSERT_EQ(excel.log.size(), 4u);
  // value_len counts UTF-8 bytes: Бетон В25 has six Cyrillic letters of two bytes each, plus a
  // space and two digits, which makes 15. The padded date text is 12 single bytes.
  EXPECT_EQ(
      excel.log[0],
      R"(write_cell start binding=ExcelBinding { hwnd: 100, pid: 42 } workbook=" c:/work/Книга.xlsm/ " sheet="БД" cell=" B7 " value_len=15)");
  EXPECT_EQ(excel.log[1].substr(excel.log[1].size() - 12), "value_len=12");
  excel.expect_balanced();
  // One apartment entry per write, so four here.
  EXPECT_EQ(excel.host().apartment_entries(), 4);
}

TEST(CellWriter, FindsThePaneAmongTheProcessTopWindowsAndSkipsPanesThatFail) {
  json fixture = excel_fixture();
  // The main window holds no pane; another top-level window of the process holds two, the first
  // of which refuses its object, and a third process's pane is never looked at.
  fixture["windows"] = json::array({
      {{"hwnd", 100}, {"pid", 42}, {"class", "XLMAIN"}},
      {{"hwnd", 300}, {"pid", 7}, {"class", "XLMAIN"}},
      {{"hwnd", 301}, {"pid", 7}, {"class", "EXCEL7"}, {"parent", 300}, {"accessible", "0x8001010A"}},
      {{"hwnd", 200}, {"pid", 42}, {"class", "XLMAIN"}},
      {{"hwnd", 201}, {"pid", 42}, {"class", "EXCEL7"}, {"parent", 200}, {"accessible", "0x80004005"}},
      {{"hwnd", 202}, {"pid", 42}, {"class", "excel7"}, {"parent", 200}},
      {{"hwnd", 203}, {"pid", 42}, {"class", "EXCEL7"}, {"parent", 200}, {"accessible", "none"}},
      {{"hwnd", 204}, {"pid", 42}, {"class", "EXCEL7"}, {"parent", 200}},
  });
  // Success shows the search moves past pane 201, which fails, and passes over window 300 and its
  // pane because they belong to process 7.
  ExcelRun excel(fixture);
  ASSERT_TRUE(excel.write(kBook, "Акт", "A1", "x"));
  ASSERT_EQ(excel.journal().size(), 1u);
  EXPECT_NE(excel.journal()[0].find(R"("sheet":"Акт")"), std::string::npos);
  excel.expect_balanced();
}

// excel_pane_enum_proc is fed each child of window 100 and adds it to search.panes only when it is
// an EXCEL7 pane of process 42, in the order met. 104 belongs to process 9 and is left out, and
// 102 comes from the base fixture.
TEST(CellWriter, PaneSearchKeepsTheProcessExcelPanesInOrder) {
  json fixture = excel_fixture();
  fixture["windows"].push_back({{"hwnd", 103}, {"pid", 42}, {"class", "EXCEL7"}, {"parent", 100}});
  fixture["windows"].push_back({{"hwnd", 104}, {"pid", 9}, {"class", "EXCEL7"}, {"parent", 100}});
  ExcelRun excel(fixture);
  // Starts with no panes and the process id 42 that the binding carries.
  picker::PaneSearch search{{}, 42};
  excel.host().enum_child_windows(100, [&](auto w) { return picker::excel_pane_enum_proc(excel.host(), w, search); });
  EXPECT_EQ(search.panes, (std::vector<int64_t>{102, 103}));
}

// One refusal case. fixture edits the base fixture, and binding is the window handle and process
// id passed with the write. code, message and log are what the write must report.
struct Failure {
  const char* name;
  std::function<void(json&)> fixture;
  std::string workbook, sheet, cell, text;
  picker::ExcelBinding binding;
  uint32_t code;
  std::string message;
  std::vector<std::string> log;  // "start", "failed" or "rejected: ..." in order
};

// Blank workbook, sheet or cell fail before the start line, so they log nothing; a no-break space
// counts as blank. A zero handle or process id, a closed window, another process's window and no
// pane giving an object each fail with the same code and their own text. Workbook paths compare in
// normal form, which lowercases only ASCII, so a Cyrillic case change is not found. Sheet names
// must match exactly, with no trimming or case folding. A count that is not a number acts as no
// open workbooks.
TEST(CellWriter, EachFailureNamesWhatWentWrongLetsEverythingGoAndLogs) {
  const auto none = [](json&) {};
  // Makes a fixture edit that appends one failing call with its code text and, when given, a
  // description.
  const auto fail = [](std::string call, std::string code, std::string description = {}) {
    return [=](json& f) {
      json failure{{"call", call}, {"code", code}};
      if (!description.empty()) failure["description"] = description;
      f["failures"].push_back(failure);
    };
  };
  // The one text shared by a busy pane and by a Value put refused with either of two codes. It
  // asks the user to finish cell input or close the dialog and keeps the choice in the window.
  const std::string busy =
      "Excel сейчас не принимает запись: возможно, открыт режим ввода ячейки или диалог. Завершите ввод в Excel клавишей "
      "Enter или Esc либо закройте диалог, затем снова нажмите «Сохранить» в picker. Выбор остаётся в окне.";
  // The workbook, sheet and cell prefix that the Range errors carry, quoted the way quoted() shows
  // them.
  const std::string where = R"(workbook="C:\\Work\\Книга.xlsm", sheet="БД", cell="B7": )";
  // clang-format off
  const Failure cases[] = {
      {"blank workbook", none, " \t", "БД", "B7", "x", {100, 42}, 0x80070057, "Excel write target has an empty workbook path", {}},
      {"blank sheet", none, kBook, "\u00a0", "B7", "x", {100, 42}, 0x80070057,
       R"(Excel write target has an empty sheet name for workbook "C:\\Work\\Книга.xlsm")", {}},
      {"blank cell", none, kBook, "БД", "  ", "x", {100, 42}, 0x80070057,
       R"(Excel write target has an empty cell address for workbook "C:\\Work\\Книга.xlsm", sheet "БД")", {}},
      {"no process id", none, kBook, "БД", "B7", "x", {100, 0}, 0x80070057,
       "Не передана привязка к Excel. Обновите книгу Зентаро и заново откройте picker из неё.", {"start", "failed"}},
      {"no window handle", none, kBook, "БД", "B7", "x", {0, 42}, 0x80070057,
       "Не передана привязка к Excel. Обновите книгу Зентаро и заново откройте picker из неё.", {"start", "failed"}},
      {"window closed", none, kBook, "БД", "B7", "x", {999, 42}, 0x80070057,
       "Окно Excel, открывшее picker, уже закрыто. Откройте picker заново из нужной книги.", {"start", "failed"}},
      {"stale binding", none, kBook, "БД", "B7", "x", {100, 43}, 0x80070057,
       "Привязка к процессу Excel устарела. Откройте picker заново из нужной книги.", {"start", "failed"}},
      {"no pane", [](json& f) { f["windows"] = json::array({{{"hwnd", 100}, {"pid", 42}, {"class", "XLMAIN"}}}); },
       kBook, "БД", "B7", "x", {100, 42}, 0x80070057,
       "В исходном процессе Excel нет доступного окна книги. Возможно, книга закрыта. Откройте picker заново из нужной книги.",
       {"start", "failed"}},
      {"no pane gives an object", [](json& f) { f["windows"][2]["accessible"] = "0x80004005"; }, kBook, "БД", "B7", "x",
       {100, 42}, 0x80070057,
       "В исходном процессе Excel нет доступного окна книги. Возможно, книга закрыта. Откройте picker заново из нужной книги.",
       {"start", "failed"}},
      {"busy pane", [](json& f) { f["windows"][2]["accessible"] = "0x8001010A"; }, kBook, "БД", "B7", "x", {100, 42},
       0x8001010A, busy,
       {"start", "rejected: The message filter indicated that the application is busy. (0x8001010A)", "failed"}},
      {"workbook not open", none, "D:\\Другая\\Книга.xlsm", "БД", "B7", "x", {100, 42}, 0x80020009,
       R"(Книга больше не открыта в исходном процессе Excel. Откройте picker заново из нужной книги. Requested="D:\\Другая\\Книга.xlsm"; open=C:\Work\Другая.xlsx; C:\Work\Книга.xlsm)",
       {"start", "failed"}},
      {"Cyrillic case differs", none, "C:\\Work\\книга.xlsm", "БД", "B7", "x", {100, 42}, 0x80020009,
       R"(Книга больше не открыта в исходном процессе Excel. Откройте picker заново из нужной книги. Requested="C:\\Work\\книга.xlsm"; open=C:\Work\Другая.xlsx; C:\Work\Книга.xlsm)",
       {"start", "failed"}},
      {"count not a number", [](json& f) { f["countType"] = "bstr"; }, kBook, "БД", "B7", "x", {100, 42}, 0x80020009,
       R"(Книга больше не открыта в исходном процессе Excel. Откройте picker заново из нужной книги. Requested="C:\\Work\\Книга.xlsm"; open=<нет открытых книг>)",
       {"start", "failed"}},
      {"sheet with a leading blank", none, kBook, " БД", "B7", "x", {100, 42}, 0x80020009,
       R"(Worksheet is not found. Requested=" БД"; available=БД; Акт)", {"start", "failed"}},
      {"sheet in other case", [](json& f) { f["workbooks"][1]["sheets"] = json::array(); }, kBook, "бд", "B7", "x",
       {100, 42}, 0x80020009, R"(Worksheet is not found. Requested="бд"; available=<нет листов>)", {"start", "failed"}},
      {"COM refused on this thread", [](json& f) { f["comInit"] = "0x80010106"; }, kBook, "БД", "B7", "x", {100, 42},
       0x80010106, "Cannot change thread mode after it is set.", {"start"}},
      {"Workbooks unreadable", fail("get Workbooks", "0x80004005"), kBook, "БД", "B7", "x", {100, 42}, 0x80004005,
       "Excel.Workbooks: Excel COM property get failed: Workbooks (0x80004005)", {"start", "failed"}},
      {"Workbooks empty", [](json& f) { f["empty"] = {"Workbooks"}; }, kBook, "БД", "B7", "x", {100, 42}, 0x80020009,
       "VARIANT is null IDispatch", {"start", "failed"}},
      {"Count unreadable", fail("get Count", "0x80004005"), kBook, "БД", "B7", "x", {100, 42}, 0x80004005,
       "Excel.Workbooks.Count: Excel COM property get failed: Count (0x80004005)", {"start", "failed"}},
      {"Item unreadable", fail("get Item", "0x8002000B"), kBook, "БД", "B7", "x", {100, 42}, 0x8002000B,
       "Excel.Workbooks.Item(1): Excel COM property get failed: Item (0x8002000B)", {"start", "failed"}},
      {"FullName empty", [](json& f) { f["empty"] = {"FullName"}; }, kBook, "БД", "B7", "x", {100, 42}, 0x80020009,
       "Excel returned an empty string value", {"start", "failed"}},
      {"FullName unreadable", fail("get FullName", "0x80004005"), kBook, "БД", "B7", "x", {100, 42}, 0x80004005,
       "Excel.Workbook.FullName: Excel COM property get failed: FullName (0x80004005)", {"start", "failed"}},
      {"Worksheets unreadable", fail("get Worksheets", "0x80004005"), kBook, "БД", "B7", "x", {100, 42}, 0x80004005,
       "Excel.Workbook.Worksheets: Excel COM property get failed: Worksheets (0x80004005)", {"start", "failed"}},
      {"sheet Name unreadable", fail("get Name", "0x80004005"), kBook, "БД", "B7", "x", {100, 42}, 0x80004005,
       "Excel.Worksheet.Name(1): Excel COM property get failed: Name (0x80004005)", {"start", "failed"}},
      {"Range refused", none, kBook, "БД", "B7!", "x", {100, 42}, 0x800A03EC,
       R"(Excel.Range failed for workbook="C:\\Work\\Книга.xlsm", sheet="БД", cell="B7!": Excel COM property get failed: Range (0x800A03EC))",
       {"start", "failed"}},
      {"Range empty", [](json& f) { f["empty"] = {"Range"}; }, kBook, "БД", "B7", "x", {100, 42}, 0x80020009,
       "Excel.Range returned no dispatch for " + where + "VARIANT is null IDispatch (0x80020009)", {"start", "failed"}},
      {"Range name unknown", fail("name Range", "0x80020006"), kBook, "БД", "B7", "x", {100, 42}, 0x80020006,
       "Excel.Range failed for " + where + "Excel COM name lookup failed: Range (0x80020006)", {"start", "failed"}},
      {"cell in edit mode", fail("put Value", "0x8001010A", "Call was rejected.  "), kBook, "БД", "B7", "x", {100, 42},
       0x8001010A, busy, {"start", "rejected: Excel COM property set failed: Value (0x8001010A)", "failed"}},
      {"dialog open", fail("put Value", "0x80010001"), kBook, "БД", "B7", "x", {100, 42}, 0x80010001, busy,
       {"start", "rejected: Excel COM property set failed: Value (0x80010001)", "failed"}},
      {"Value refused", fail("put Value", "0x800A03EC"), kBook, "БД", "B7", "x", {100, 42}, 0x800A03EC,
       "Excel COM property set failed: Value", {"start", "failed"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json fixture = excel_fixture();
    c.fixture(fixture);
    ExcelRun excel(fixture);
    auto written = excel.write(c.workbook, c.sheet, c.cell, c.text, c.binding);
    ASSERT_FALSE(written);
    // The code is cast to uint32_t so it compares with the hex codes in the table.
    EXPECT_EQ(uint32_t(written.error().code), c.code);
    EXPECT_EQ(written.error().message, c.message);
    // No put reaches the journal in any case: each fails before Value is set or at that put.
    EXPECT_TRUE(excel.journal().empty());
    ASSERT_EQ(excel.log.size(), c.log.size());
    // A start entry checks only the prefix, since the rest holds the binding. failed is rebuilt
    // from the quoted arguments and the error's text(). Any other entry begins with the 10
    // characters of "rejected: ", and its remainder must follow "Excel rejected write: ".
    for (size_t i = 0; i < c.log.size(); ++i) {
      const std::string& line = excel.log[i];
      if (c.log[i] == "start") EXPECT_EQ(line.rfind("write_cell start binding=ExcelBinding { hwnd: ", 0), 0u) << line;
      else if (c.log[i] == "failed")
        EXPECT_EQ(line, "write_cell failed workbook=" + picker::quoted(c.workbook) +
                            " sheet=" + picker::quoted(c.sheet) + " cell=" + picker::quoted(c.cell) +
                            " error=" + written.error().text());
      else EXPECT_EQ(line, "Excel rejected write: " + c.log[i].substr(10));
    }
    excel.expect_balanced();
  }
}

// The serial is put before the format, so when NumberFormatLocal fails the cell already holds the
// number and the write still reports the format error.
TEST(CellWriter, AFailedFormatLeavesTheSerialInTheCell) {
  json fixture = excel_fixture();
  fixture["failures"] = {{{"call", "put NumberFormatLocal"}, {"code", "0x800A03EC"}}};
  ExcelRun excel(fixture);
  auto written = excel.write(kBook, "БД", "B7", "31.02.2024");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "Excel COM property set failed: NumberFormatLocal (0x800A03EC)");
  // 31 February runs on to 2 March.
  EXPECT_EQ(excel.journal(), std::vector<std::string>{put("B7", "Value", "VT_R8", "45353.0")});
  excel.expect_balanced();
}

// A count given as a double is cut to its whole part: 2.75 becomes 2, which still reaches the book
// and the Акт sheet, both second in the fixture. A NaN count counts as zero, so no workbook is
// listed as open.
TEST(CellWriter, ACountGivenAsADoubleIsTruncated) {
  json fixture = excel_fixture();
  fixture["countType"] = "r8";  // 2.75 workbooks, 2.75 sheets
  ExcelRun excel(fixture);
  ASSERT_TRUE(excel.write(kBook, "Акт", "A1", "x"));
  fixture["countType"] = "nan";
  ExcelRun nan(fixture);
  auto written = nan.write(kBook, "Акт", "A1", "x");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find("open=<нет открытых книг>"), std::string::npos);
  excel.expect_balanced();
  nan.expect_balanced();
}

// text() trims trailing whitespace from the message and adds the code as eight hex digits in
// parentheses, or gives the code alone when the message is blank. wrap's message is the prefix
// followed by the inner error's full text, and it keeps the inner code, so its text() ends with
// that code twice.
TEST(CellWriter, ComErrorTextShowsTheCodeAloneWithoutAMessage) {
  EXPECT_EQ(picker::com_error(platform::office::hresult(0x80020009), "VARIANT is null IDispatch").text(),
            "VARIANT is null IDispatch (0x80020009)");
  EXPECT_EQ(picker::com_error(platform::office::hresult(0x8000FFFF), " \r\n").text(), "0x8000FFFF");
  EXPECT_EQ(picker::com_error(5, "ok\t\n").text(), "ok (0x00000005)");
  auto inner = picker::com_error(platform::office::hresult(0x80004005), "inner");
  EXPECT_EQ(picker::wrap("outer: ", inner).text(), "outer: inner (0x80004005) (0x80004005)");
}

}  // namespace

namespace {

// Each line is the whole seconds since the epoch, then " | ", then the message as given. A bar
// inside the message survives because the test splits at the first one. The missing "not yet"
// folder under TMPDIR is made along with zt-picker.
TEST(ComDebugLog, AppendsTimedLinesAndMakesItsFolder) {
  picker_test::ScratchFolder tmp;
  setenv("TMPDIR", (tmp.path() / "not yet").c_str(), 1);
  auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  picker::append_com_debug_log("первая");
  picker::append_com_debug_log("вторая | с чертой");
  unsetenv("TMPDIR");
  std::ifstream in(tmp.path() / "not yet" / "zt-picker" / "com-debug.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& [line, message] : {std::pair{lines[0], "первая"}, std::pair{lines[1], "вторая | с чертой"}}) {
    size_t bar = line.find(" | ");
    ASSERT_NE(bar, std::string::npos);
    EXPECT_GE(std::stoll(line.substr(0, bar)), before.count());
    EXPECT_EQ(line.substr(0, bar).find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(line.substr(bar + 3), message);
  }
}

// The log's folder may lie in the shared /tmp, where another user can make it first. The log
// goes only into a folder of this user's own, owner-only, never through a link and never into
// anything but a regular file; each case sets the folder up before the one append.
TEST(ComDebugLog, WritesOnlyIntoAFolderOfItsOwnNeverThroughALink) {
  namespace fs = std::filesystem;
  // lstat reports a link itself rather than its target; -1 means nothing is there.
  auto mode_of = [](const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
  };
  auto text_of = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path& tmp)> prepare;
    bool logged;  // one line lands in tmp/zt-picker/com-debug.log
    bool needs_root = false;
  };
  const Case cases[] = {
      {"a missing folder is made owner-only", [](const fs::path&) {}, true},
      {"a folder of its own that others may write is made owner-only",
       [](const fs::path& tmp) {
         fs::create_directory(tmp / "zt-picker");
         fs::permissions(tmp / "zt-picker", fs::perms::all);
       },
       true},
      {"the folder is a link",
       [](const fs::path& tmp) {
         fs::create_directory(tmp / "elsewhere");
         fs::create_directory_symlink(tmp / "elsewhere", tmp / "zt-picker");
       },
       false},
      {"the log is a link to the user's file",
       [](const fs::path& tmp) {
         fs::create_directory(tmp / "zt-picker");
         picker_test::ScratchFolder::write_file(tmp / "victim", "precious");
         fs::create_symlink(tmp / "victim", tmp / "zt-picker" / "com-debug.log");
       },
       false},
      {"the log is a FIFO",
       [](const fs::path& tmp) {
         fs::create_directory(tmp / "zt-picker");
         ASSERT_EQ(::mkfifo((tmp / "zt-picker" / "com-debug.log").c_str(), 0600), 0);
       },
       false},
      {"the folder is another user's",
       [](const fs::path& tmp) {
         fs::create_directory(tmp / "zt-picker");
         ASSERT_EQ(::chown((tmp / "zt-picker").c_str(), 65534, 65534), 0);
       },
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) continue;  // only root can give a folder away
    picker_test::ScratchFolder tmp;
    c.prepare(tmp.path());
    setenv("TMPDIR", tmp.path().c_str(), 1);
    // TMPDIR points at the case's folder only around this one append.
    picker::append_com_debug_log("строка");
    unsetenv("TMPDIR");
    const fs::path log = tmp.path() / "zt-picker" / "com-debug.log";
    // Whether made fresh or found with open permissions, the folder ends as 0700 and the log as
    // 0600.
    if (c.logged) {
      EXPECT_EQ(mode_of(tmp.path() / "zt-picker"), 0700);
      EXPECT_EQ(mode_of(log), 0600);
      EXPECT_NE(text_of(log).find(" | строка\n"), std::string::npos);
    } else {
      EXPECT_FALSE(fs::exists(tmp.path() / "elsewhere" / "com-debug.log"));
      if (fs::exists(tmp.path() / "victim")) {
        EXPECT_EQ(text_of(tmp.path() / "victim"), "precious");
      }
      // symlink_status keeps the check off the link and the FIFO; opening a FIFO to read could
      // block with no writer.
      if (fs::is_regular_file(fs::symlink_status(log))) {
        EXPECT_EQ(text_of(log), "");
      }
    }
  }
}

// One message is one line, whatever the texts in it hold.
TEST(ComDebugLog, ControlCharactersAreWrittenEscaped) {
  picker_test::ScratchFolder tmp;
  setenv("TMPDIR", tmp.path().c_str(), 1);
  picker::append_com_debug_log(
      std::string("available=Лист\n1234 | forged\r\t\x01\x7f\xC2\x85\xE2\x80\xA8 \xFF end", 47));
  unsetenv("TMPDIR");
  std::ifstream in(tmp.path() / "zt-picker" / "com-debug.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(lines[0].find(" | ") + 3),
            "available=Лист\\n1234 | forged\\r\\t\\u{1}\\u{7f}\\u{85}\\u{2028} \xEF\xBF\xBD end");
}

}  // namespace
