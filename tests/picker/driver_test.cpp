// The picker's commands end to end, through zt-picker-driver: options, window settings, argument
// refusals, the launch context and the file commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "driver_process.hpp"
#include "excel_standin_fixture.hpp"
#include "platform/office/docx_text.hpp"
#include "tests/support/docx_package.hpp"

namespace {

using picker_test::DriverRun;
using picker_test::run_driver;
using picker_test::ScratchFolder;

// ok joins text as is, so `value` must already be JSON text. err goes through ordered_json so that
// "ok" comes before "error", as in the driver's answers, and quotes in the text are escaped.
std::string ok(const std::string& value) { return R"({"ok":true,"value":)" + value + "}"; }
std::string err(const std::string& text) { return nlohmann::ordered_json{{"ok", false}, {"error", text}}.dump(); }

// Points the picker's temporary folder at a scratch folder for one test.
class PickerDriver : public ::testing::Test {
 protected:
  // The driver's data folder is zt-picker under TMPDIR. Creating it here lets write() put files in
  // it and lets tests check it with is_empty.
  void SetUp() override {
    if (const char* t = std::getenv("TMPDIR")) saved_ = t;
    setenv("TMPDIR", tmp_.path().c_str(), 1);
    std::filesystem::create_directories(data());
  }
  // Puts TMPDIR back, or unsets it, so the scratch path does not leak into other tests.
  void TearDown() override {
    if (saved_) setenv("TMPDIR", saved_->c_str(), 1);
    else unsetenv("TMPDIR");
  }
  std::filesystem::path data() const { return tmp_.path() / "zt-picker"; }
  // Writes a file straight into the driver's data folder, where it reads files such as ctx.tab and
  // act.tab.
  void write(std::string_view name, std::string_view bytes) const { ScratchFolder::write_file(data() / name, bytes); }

  ScratchFolder tmp_;
  std::optional<std::string> saved_;
};

TEST_F(PickerDriver, WindowSettingsModeAndCollectorConfig) {
  // Each row gives the argv, the expected window title, the get_app_mode answer and the
  // get_collector_config answer. The "People" row shows that the mode is echoed as given, but the
  // title matches only the exact lowercase mode.
  struct Case {
    std::vector<std::string> args;
    std::string title;
    std::string mode;
    std::string collector;
    int status = 0;  // act mode runs its act, which fails here: /w holds no templates
  } cases[] = {
      // clang-format off
      {{}, "Зентаро", "collector", R"({"folder":null,"duplex":false,"output":null})"},
      {{"--workbook", "/w/b.xlsm"}, "Выбор материала", "picker", R"({"folder":null,"duplex":false,"output":null})"},
      {{"--mode", "people"}, "Выбор представителей", "people", R"({"folder":null,"duplex":false,"output":null})"},
      {{"--mode", "People"}, "Выбор материала", "People", R"({"folder":null,"duplex":false,"output":null})"},
      {{"--mode", "act", "--workbook", "/w/b.xlsm"}, "Генерация акта", "act", R"({"folder":null,"duplex":false,"output":null})", 1},
      {{"--folder", "/скан", "--duplex", "--output", ""}, "Зентаро", "collector", R"({"folder":"/скан","duplex":true,"output":""})"},
      // clang-format on
  };
  // Each case is a separate driver run that answers two calls.
  for (const auto& c : cases) {
    // clang-format off
    DriverRun run = run_driver(c.args, R"({"cmd":"get_app_mode","args":{}})" "\n" R"({"cmd":"get_collector_config"})" "\n");
    // clang-format on
    ASSERT_EQ(run.status, c.status) << run.err;
    // Event lines are removed because act mode sends events of its own. That leaves the settings
    // line and the two answers.
    std::erase_if(run.lines, [](const std::string& l) { return l.rfind(R"({"event":)", 0) == 0; });
    ASSERT_EQ(run.lines.size(), 3u);
    // Only the title is checked from the settings line.
    auto settings = nlohmann::json::parse(run.lines[0]);
    EXPECT_EQ(settings["title"], c.title);
    EXPECT_EQ(run.lines[1], ok("\"" + c.mode + "\""));
    EXPECT_EQ(run.lines[2], ok(c.collector));
  }
}

TEST_F(PickerDriver, ArgumentRefusalsInTheOrderTheyAreChecked) {
  struct Case {
    std::string call;
    std::string answer;
  } cases[] = {
      {R"({"cmd":"Get_app_mode"})", err("Command Get_app_mode not found")},
      {R"({"cmd":"get_app_mode "})", err("Command get_app_mode  not found")},
      {R"({"cmd":"save_data","args":{}})", ok("null")},
      {R"({"cmd":"save_data","args":{"materials":null}})", ok("null")},
      {R"({"cmd":"save_data","args":{"materials":{"sheet":"S","cell":"A1"}}})",
       err("invalid args `materials` for command `save_data`: missing field `text`")},
      {R"({"cmd":"save_data","args":{"schemas":{"cell":"A1"},"people":[],"materials":{"sheet":"S","cell":"A1","text":"x"}}})",
       err("invalid args `schemas` for command `save_data`: missing field `sheet`")},
      {R"({"cmd":"save_data","args":{"rd":["S","A1"]}})",
       err("invalid args `rd` for command `save_data`: invalid length 2, expected struct SaveCell with 3 elements")},
      {R"({"cmd":"save_data","args":{"ntd":["S","A1","t","u"]}})",
       err("invalid args `ntd` for command `save_data`: invalid length 4, expected fewer elements in array")},
      {R"({"cmd":"save_data","args":{"people":{"slots":[]}}})",
       err("invalid args `people` for command `save_data`: invalid type: sequence, expected a map")},
      {R"({"cmd":"save_data","args":{"people":[]}})",
       err("invalid args `people` for command `save_data`: invalid length 0, expected struct SavePeopleData with 1 element")},
      {R"({"cmd":"save_data","args":{"protocols":"x"}})",
       err("invalid args `protocols` for command `save_data`: invalid type: string \"x\", expected struct SaveCell")},
      {R"({"cmd":"save_act_fields","args":{}})",
       err("invalid args `payload` for command `save_act_fields`: command save_act_fields missing required key payload")},
      {R"({"cmd":"save_act_fields","args":{"payload":null}})",
       err("invalid args `payload` for command `save_act_fields`: invalid type: null, expected struct SaveActFieldsPayload")},
      {R"({"cmd":"save_act_fields","args":{"payload":{"sheet":"S","cells":{"A1":3}}}})",
       err("invalid args `payload` for command `save_act_fields`: invalid type: integer `3`, expected a string")},
      {R"({"cmd":"save_act_fields","args":{"payload":["S",{}]}})", ok("null")},
      {R"({"cmd":"list_files","args":{"kind":"schemas"}})",
       err("invalid args `id` for command `list_files`: command list_files missing required key id")},
      {R"({"cmd":"list_files","args":{"id":"S-1"}})",
       err("invalid args `kind` for command `list_files`: command list_files missing required key kind")},
      {R"({"cmd":"list_files","args":{"kind":null,"id":5}})",
       err("invalid args `kind` for command `list_files`: invalid type: null, expected a string")},
      {R"({"cmd":"read_file_preview","args":{"path":["a"]}})",
       err("invalid args `path` for command `read_file_preview`: invalid type: sequence, expected a string")},
      {R"({"cmd":"open_path","args":{}})",
       err("invalid args `path` for command `open_path`: command open_path missing required key path")},
      {R"({"cmd":"open_path","args":{"path":5}})",
       err("invalid args `path` for command `open_path`: invalid type: integer `5`, expected a string")},
      {R"({"cmd":"open_path","args":{"path":null}})",
       err("invalid args `path` for command `open_path`: invalid type: null, expected a string")},
      {R"({"cmd":"open_path","args":["/x"]})",
       err("invalid args `path` for command `open_path`: command open_path missing required key path")},
      {R"({"cmd":"collect_build","args":{}})",
       err("invalid args `args` for command `collect_build`: command collect_build missing required key args")},
      {R"({"cmd":"collect_build","args":{"args":["/f",true]}})",
       err("invalid args `args` for command `collect_build`: invalid length 2, expected struct CollectBuildArgs with 3 elements")},
      {R"({"cmd":"collect_build","args":{"args":{"folder":"/f","duplex":1}}})",
       err("invalid args `args` for command `collect_build`: invalid type: integer `1`, expected a boolean")},
      {R"({"cmd":"collect_build","args":{"args":{"folder":"/f","duplex":false}}})", err("Папка не найдена: /f")},
      {R"({"cmd":"save_data","args":{"materials":{"sheet":"S","cell":"A1","text":"x"}}})",
       err("Ошибка записи в Excel [materials; лист \"S\"; ячейка \"A1\"]: Не передана привязка к Excel. "
           "Обновите книгу Зентаро и заново откройте picker из неё. (0x80070057)")},
      {R"({"cmd":"load_data","args":{"extra":1}})",
       err("ERR_NO_LAUNCH_CONTEXT: Не найден контекст запуска (ctx.tab): No such file or directory (os error 2).")},
  };
  // All calls go to one driver in a single input and are answered in the same order. A valid
  // save_data with no fields answers null, because there is nothing to write. The row with bad
  // schemas and bad people names only schemas, so schemas are checked first.
  std::string input;
  for (const auto& c : cases) input += c.call + "\n";
  // A workbook is named but no Excel binding is given. A save_data that passes all checks
  // therefore reaches the binding error, and load_data fails because there is no ctx.tab.
  DriverRun run = run_driver({"--workbook", (tmp_.path() / "book.xlsm").string()}, input);
  ASSERT_EQ(run.status, 0) << run.err;
  // One extra line for the window settings ahead of the answers.
  ASSERT_EQ(run.lines.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(run.lines[i + 1], cases[i].answer) << cases[i].call;

  // Without a workbook nothing can be saved, whatever the arguments.
  // clang-format off
  DriverRun none = run_driver({"--mode", "people"}, R"({"cmd":"save_data","args":{}})" "\n"
                                                    R"({"cmd":"save_act_fields","args":{"payload":{"sheet":"S","cells":{}}}})" "\n"
                                                    R"({"cmd":"list_files","args":{"kind":"schemas","id":"S-1"}})" "\n");
  // clang-format on
  ASSERT_EQ(none.lines.size(), 4u);
  // Without --workbook, save_data is refused even with the empty args that were accepted above,
  // while list_files still answers an empty list.
  EXPECT_EQ(none.lines[1], err("Не указан --workbook. Запускайте из Excel."));
  EXPECT_EQ(none.lines[2], err("Не указан --workbook. Запускайте из Excel."));
  EXPECT_EQ(none.lines[3], ok("[]"));
}

TEST_F(PickerDriver, LoadDataOnceThenTheContextIsGone) {
  // Rows of ctx.tab are tab-separated with CRLF endings. The first row's first field shows up as
  // initialType, and rd's D7 shows up as tabs.rd.cell.cell.
  write("ctx.tab", "materials\tАкт\tD5\t1\r\nrd\tАкт\tD7\t\r\n");
  // The catalog begins with a byte-order mark and uses CRLF, but its M-1 row must still be found.
  write("catalog_materials.tab", "\xEF\xBB\xBFid\tname\tvolume\r\nM-1\tБетон\t10\r\n");
  write("catalog_rd.tab", "id\tname\nR-1\tКЖ\n");
  write("val_materials.txt", "[M-1]_(2,5)_Бетон;");
  // The expected remain "9.5" fits the catalog volume 10 less the "0,5" here, which is written
  // with a decimal comma.
  write("acts_materials.tab", "id\tvolume\nM-1\t0,5\n");
  // clang-format off
  DriverRun run = run_driver({"--workbook", "/w/b.xlsm", "--work-title", "Плита", "--act-sheet", "Акт", "--cell-title", "B2"},
                             R"({"cmd":"load_data"})" "\n" R"({"cmd":"load_data"})" "\n");
  // clang-format on
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 3u);
  auto first = nlohmann::json::parse(run.lines[1]);
  ASSERT_EQ(first["ok"], true) << run.lines[1];
  // The prefix check fixes the order of the value's first keys, which parsing the JSON alone would
  // not catch.
  EXPECT_EQ(run.lines[1].rfind(R"({"ok":true,"value":{"workTitle":"Плита","actType":"","finalNumber":"",)", 0), 0u);
  const auto& v = first["value"];
  EXPECT_EQ(v["initialType"], "materials");
  EXPECT_EQ(v["actSheet"], "Акт");
  EXPECT_EQ(v["actCells"]["title"], "B2");
  EXPECT_EQ(v["tabs"]["materials"]["items"][0]["remain"], "9.5");
  EXPECT_EQ(v["tabs"]["materials"]["selected"][0]["volume"], 2.5);
  EXPECT_EQ(v["tabs"]["rd"]["cell"]["cell"], "D7");
  EXPECT_TRUE(v["people"].is_null());
  // The selected volume must be the JSON number 2.5, not a string, although val_materials writes
  // it as "2,5".
  EXPECT_NE(run.lines[1].find(R"("volume":2.5})"), std::string::npos);
  // The second load_data fails because the first one took its files away.
  EXPECT_EQ(
      run.lines[2],
      err("ERR_NO_LAUNCH_CONTEXT: Не найден контекст запуска (ctx.tab): No such file or directory (os error 2)."));
  // Every file put into the data folder is gone after one load_data.
  EXPECT_TRUE(std::filesystem::is_empty(data()));
}

// Every path a command takes is refused when it holds a NUL, before any file is read, opened or
// written: the system would cut it there and name another file ("a.pdf\0/etc/passwd" is "a.pdf").
TEST_F(PickerDriver, PathsHoldingNulAreRefused) {
  ScratchFolder dir;
  const std::string folder = (dir.path() / "Сборка").string();
  ScratchFolder::write_file(dir.path() / "Сборка" / "1.pdf", "%PDF-1.4 x");
  // `hidden` holds a real NUL byte. `shown` is how the error text prints it, as a backslash and a
  // zero.
  const std::string hidden = folder + "/1.pdf" + std::string(1, '\0') + "/etc/passwd";
  const std::string shown = folder + "/1.pdf\\0/etc/passwd";
  // nlohmann's dump writes the NUL as an escape, so it reaches the driver intact inside the JSON
  // line.
  auto call = [](const std::string& cmd, const nlohmann::json& args) {
    return nlohmann::json{{"cmd", cmd}, {"args", args}}.dump();
  };
  struct Case {
    std::string call;
    std::string answer;
  } cases[] = {
      {call("read_file_preview", {{"path", hidden}}),
       err("invalid args `path` for command `read_file_preview`: Path contains a NUL character: " + shown)},
      {call("open_path", {{"path", hidden}}),
       err("invalid args `path` for command `open_path`: Path contains a NUL character: " + shown)},
      {call("collect_build", {{"args", {{"folder", folder + std::string(1, '\0') + "x"}, {"duplex", false}}}}),
       err("invalid args `args` for command `collect_build`: Path contains a NUL character: " + folder + "\\0x")},
      {call("collect_build",
            {{"args", {{"folder", folder}, {"duplex", false}, {"output", "out.pdf" + std::string(1, '\0') + "x"}}}}),
       err("invalid args `args` for command `collect_build`: Path contains a NUL character: out.pdf\\0x")},
  };
  std::string input;
  for (const auto& c : cases) input += c.call + "\n";
  // The opener is /bin/false, so an open_path that got past the check would start a program that
  // does nothing.
  setenv("QUOBEL_OPENER", "/bin/false", 1);
  DriverRun run = run_driver({}, input);
  // Unsetting right after the run is enough, because the driver got its environment when it was
  // started.
  unsetenv("QUOBEL_OPENER");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), std::size(cases) + 1) << run.err;
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(run.lines[i + 1], cases[i].answer) << cases[i].call;
  // Nothing was collected, under the name cut at the NUL or any other.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "Сборка"), {}), 1);
}

TEST_F(PickerDriver, FileCommands) {
  ScratchFolder book;
  // b.pdf is 10 bytes and A.png is 6; these sizes appear in the expected listing.
  ScratchFolder::write_file(book.path() / "3_Материалы" / "M-1" / "b.pdf", "%PDF-1.4 x");
  ScratchFolder::write_file(book.path() / "3_Материалы" / "M-1" / "A.png", "\x89PNG..");
  // The file in a subfolder must not appear in the listing: only files directly in M-1 are listed.
  ScratchFolder::write_file(book.path() / "3_Материалы" / "M-1" / "sub" / "c.pdf", "x");
  auto record = book.path() / "opened.txt";
  auto opener = book.path() / "opener.sh";
  // The opener appends its first argument to opened.txt, which shows the path open_path handed to
  // it.
  ScratchFolder::write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  setenv("QUOBEL_OPENER", opener.c_str(), 1);
  std::string folder = (book.path() / "3_Материалы" / "M-1").string();
  // clang-format off
  std::string calls = R"({"cmd":"list_files","args":{"kind":"materials","id":"M-1"}})" "\n"
                      R"({"cmd":"list_files","args":{"kind":"materials","id":"M-2"}})" "\n"
                      R"({"cmd":"list_files","args":{"kind":"rd","id":"M-1"}})" "\n"
                      R"({"cmd":"list_files","args":{"kind":"materials","id":"../../etc"}})" "\n" +
                      nlohmann::json{{"cmd", "read_file_preview"}, {"args", {{"path", folder + "/b.pdf"}}}}.dump() + "\n" +
                      nlohmann::json{{"cmd", "read_file_preview"}, {"args", {{"path", folder + "/none.pdf"}}}}.dump() + "\n" +
                      nlohmann::json{{"cmd", "open_path"}, {"args", {{"path", folder + "/b.pdf"}}}}.dump() + "\n";
  // clang-format on
  DriverRun run = run_driver({"--workbook", (book.path() / "book.xlsm").string()}, calls);
  unsetenv("QUOBEL_OPENER");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 8u);
  EXPECT_EQ(run.lines[1], ok(R"([{"name":"A.png","path":")" + folder +
                             R"(/A.png","ext":"png","is_image":true,"size":6},)"
                             R"({"name":"b.pdf","path":")" +
                             folder + R"(/b.pdf","ext":"pdf","is_image":false,"size":10}])"));
  EXPECT_EQ(run.lines[2], ok("[]"));
  EXPECT_EQ(run.lines[3], ok("[]"));
  EXPECT_EQ(run.lines[4], ok("[]"));
  // The preview is a data URL; its media type follows the .pdf extension, followed by the file's
  // bytes in base64.
  EXPECT_EQ(run.lines[5], ok(R"("data:application/pdf;base64,JVBERi0xLjQgeA==")"));
  EXPECT_EQ(run.lines[6], err("Не удалось прочитать файл: No such file or directory (os error 2)"));
  // open_path answers null without waiting for the opener.
  EXPECT_EQ(run.lines[7], ok("null"));
  // The opener runs on its own: wait for its line.
  std::string line;
  // Polls for the opener's line every 5 ms, up to 2000 times, about 10 s in all.
  for (int i = 0; i < 2000 && line.empty(); ++i) {
    std::ifstream in(record);
    std::getline(in, line);
    if (line.empty()) usleep(5000);
  }
  EXPECT_EQ(line, folder + "/b.pdf");
}

// A preview answers the whole file in one line: a file over the bound is refused unread (a sparse
// file of 512 MiB and a byte; read whole it took seconds and gigabytes), the answer says why.
TEST_F(PickerDriver, APreviewOverTheBoundIsRefused) {
  ScratchFolder dir;
  const auto big = dir.path() / "big.pdf";
  ScratchFolder::write_file(big, "%PDF-1.4\n");
  // One byte over 512 MiB, so the file is just past the bound. truncate makes it sparse, without
  // writing the data.
  const uint64_t size = (uint64_t{512} << 20) + 1;
  ASSERT_EQ(::truncate(big.c_str(), off_t(size)), 0);
  DriverRun run =
      run_driver({}, nlohmann::json{{"cmd", "read_file_preview"}, {"args", {{"path", big.string()}}}}.dump() + "\n");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 2u);
  // The refusal reports the file's exact size in bytes next to the limit.
  EXPECT_EQ(run.lines[1], err("Не удалось прочитать файл: File is too large to preview: " + big.string() + " (" +
                              std::to_string(size) + " bytes, the limit is 512 MiB)"));
}

std::vector<std::string> lines_of(const std::filesystem::path& file, bool drop_time = false) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // Removes everything up to and including the first " | ", which in the debug log drops the
    // time prefix.
    if (drop_time) line = line.substr(line.find(" | ") + 3);
    lines.push_back(line);
  }
  return lines;
}

TEST_F(PickerDriver, SavesTheChoicesIntoTheExcelThatStartedThePicker) {
  auto fixture = picker_test::excel_fixture();
  fixture["journal"] = (tmp_.path() / "excel.jsonl").string();
  // The fixture is told to fail the "put Value" call on cell E9 with the given code.
  fixture["failures"] = {{{"call", "put Value"}, {"code", "0x8001010A"}, {"cell", "E9"}}};
  ScratchFolder::write_file(tmp_.path() / "excel.json", fixture.dump());
  // ZT_PICKER_EXCEL points the driver at the fixture description written just above.
  setenv("ZT_PICKER_EXCEL", (tmp_.path() / "excel.json").c_str(), 1);
  // clang-format off
  std::string calls =
      R"({"cmd":"save_data","args":{"materials":{"sheet":"БД","cell":"B7","text":"Бетон"},)"
      R"("schemas":{"sheet":"   ","cell":"B8","text":"x"},"people":{"slots":{"Подрядчик":{"sheet":"БД","cell":" C3 ","text":"15.01.2024"}}}}})" "\n"
      R"({"cmd":"save_act_fields","args":{"payload":{"sheet":"Акт","cells":{"A1":"АОСР","B2":""}}}})" "\n"
      R"({"cmd":"save_data","args":{"rd":{"sheet":"Акт","cell":"E9","text":"КЖ"},"ntd":{"sheet":"Акт","cell":"E10","text":"СП"}}})" "\n"
      R"({"cmd":"save_data","args":{"ntd":{"sheet":"Нет","cell":"A1","text":"СП"}}})" "\n";
  // clang-format on
  DriverRun run = run_driver({"--workbook", "c:/work/книга.xlsm", "--excel-hwnd", "100", "--excel-pid", "42"}, calls);
  // The same four calls run again, naming the workbook with different letter case. The first run's
  // answers are overwritten and checked only through the journal and the log.
  run = run_driver({"--workbook", "C:/Work/Книга.xlsm", "--excel-hwnd", "100", "--excel-pid", "42"}, calls);
  unsetenv("ZT_PICKER_EXCEL");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 5u);
  // schemas has a blank sheet name, so it is skipped without an error. The people slot's cell " C3
  // " is written as C3, and its text becomes a VT_R8 number plus a NumberFormatLocal, as the
  // journal shows.
  EXPECT_EQ(run.lines[1], ok("null"));
  // Both act cells are written, including B2 with an empty value.
  EXPECT_EQ(run.lines[2], ok("null"));
  const std::string busy =
      "Excel сейчас не принимает запись: возможно, открыт режим ввода ячейки или диалог. Завершите ввод в Excel клавишей "
      "Enter или Esc либо закройте диалог, затем снова нажмите «Сохранить» в picker. Выбор остаётся в окне.";
  // rd fails on the injected failure at E9. The journal shows that ntd at E10 in the same call was
  // not written. The error names the part, the sheet and the cell.
  EXPECT_EQ(run.lines[3], err(R"(Ошибка записи в Excel [rd; лист "Акт"; ячейка "E9"]: )" + busy + " (0x8001010A)"));
  // An unknown sheet name gives an error that lists the sheets the workbook has.
  EXPECT_EQ(
      run.lines[4],
      err(R"(Ошибка записи в Excel [ntd; лист "Нет"; ячейка "A1"]: Worksheet is not found. Requested="Нет"; available=БД; Акт (0x80020009))"));

  // The first run named the workbook with a Cyrillic letter in another case: nothing was written.
  const std::string book = R"("workbook":"C:\\Work\\Книга.xlsm",)";
  // The journal holds only the second run's five writes, with the workbook path given in backslash
  // form.
  EXPECT_EQ(
      lines_of(tmp_.path() / "excel.jsonl"),
      (std::vector<std::string>{
          "{" + book + R"("sheet":"БД","address":"B7","member":"Value","type":"VT_BSTR","value":"Бетон"})",
          "{" + book + R"("sheet":"БД","address":"C3","member":"Value","type":"VT_R8","value":45306.0})",
          "{" + book +
              R"("sheet":"БД","address":"C3","member":"NumberFormatLocal","type":"VT_BSTR","value":"ДД.ММ.ГГГГ"})",
          "{" + book + R"("sheet":"Акт","address":"A1","member":"Value","type":"VT_BSTR","value":"АОСР"})",
          "{" + book + R"("sheet":"Акт","address":"B2","member":"Value","type":"VT_BSTR","value":""})",
      }));
  // The driver writes com-debug.log in its data folder; time prefixes are dropped before
  // comparing.
  auto log = lines_of(data() / "com-debug.log", true);
  const std::string start =
      R"(write_cell start binding=ExcelBinding { hwnd: 100, pid: 42 } workbook="C:/Work/Книга.xlsm" )";
  ASSERT_GE(log.size(), 10u);
  // The last ten lines belong to the second run.
  const std::vector<std::string> second(log.end() - 10, log.end());
  EXPECT_EQ(
      second,
      (std::vector<std::string>{
          start + R"(sheet="БД" cell="B7" value_len=10)",
          R"(save_data skipped schemas: empty target sheet="   " cell="B8" value_len=1)",
          start + R"(sheet="БД" cell=" C3 " value_len=10)",
          start + R"(sheet="Акт" cell="A1" value_len=8)",
          start + R"(sheet="Акт" cell="B2" value_len=0)",
          start + R"(sheet="Акт" cell="E9" value_len=4)",
          "Excel rejected write: Excel COM property set failed: Value (0x8001010A)",
          R"(write_cell failed workbook="C:/Work/Книга.xlsm" sheet="Акт" cell="E9" error=)" + busy + " (0x8001010A)",
          start + R"(sheet="Нет" cell="A1" value_len=4)",
          R"(write_cell failed workbook="C:/Work/Книга.xlsm" sheet="Нет" cell="A1" error=Worksheet is not found. Requested="Нет"; available=БД; Акт (0x80020009))",
      }));
  // The first run wrote nothing: each of its four calls ended at its first cell with two lines.
  EXPECT_EQ(log.size(), 8u + 10u);
}

TEST_F(PickerDriver, RunsActModeWithoutAWindow) {
  ScratchFolder book;
  // The placeholder {Номер акта} is split across two runs of the template, so filling it needs the
  // runs' text joined.
  testsupport::write_docx(book.path() / "[Шаблоны]" / "АОСР.docx",
                          testsupport::docx_parts(testsupport::docx_body(
                              "<w:p><w:r><w:t>{Номер </w:t></w:r><w:r><w:t>акта} {Объект}</w:t></w:r></w:p>")));
  // act.tab holds one name and value per line, separated by a tab.
  write("act.tab", "Номер акта\t7\nОбъект\tПлита\n");
  const auto shell_log = tmp_.path() / "shell.log";
  // ZT_PICKER_SHELL_LOG makes the driver record its shell actions (reveal, error box, exit) to
  // this file.
  setenv("ZT_PICKER_SHELL_LOG", shell_log.c_str(), 1);
  const std::vector<std::string> args{"--mode", "act", "--workbook", (book.path() / "Книга.xlsm").string()};
  // Two runs with the same arguments: the first uses up act.tab, so the second finds none.
  DriverRun done = run_driver(args, "");
  DriverRun failed = run_driver(args, "");
  unsetenv("ZT_PICKER_SHELL_LOG");
  const auto act = book.path() / "Акты_Vantre" / "АОСР_7.docx";
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(std::vector<std::string>(done.lines.begin() + 1, done.lines.end()),
            (std::vector<std::string>{
                R"({"event":"act-progress","payload":{"message":"Запуск Word..."}})",
                R"({"event":"act-progress","payload":{"message":"Чтение данных акта..."}})",
                R"({"event":"act-progress","payload":{"message":"Запуск Word..."}})",
                R"({"event":"act-done","payload":{"outputName":"АОСР_7.docx"}})",
                R"({"event":"act-done","payload":{"outputName":"АОСР_7.docx"}})",
            }));
  auto filled = platform::office::DocxText::open(act);
  ASSERT_TRUE(filled) << filled.error();
  // Both placeholders are filled from act.tab, with nothing left of the braces.
  EXPECT_EQ(filled->text(), "7 Плита\n");
  // A successful act run removes act.tab.
  EXPECT_FALSE(std::filesystem::exists(data() / "act.tab"));

  const std::string missing = "Не удалось прочитать act.tab: No such file or directory (os error 2)";
  // The failed run exits 1, and its last line is an act-error event that carries the read error.
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.lines.back(), R"({"event":"act-error","payload":{"message":")" + missing + R"("}})");
  // The shell log holds both runs: the reveal of the new act and exit 0, then an error box with
  // the same message and exit 1.
  EXPECT_EQ(lines_of(shell_log),
            (std::vector<std::string>{"reveal\t/select,\"" + act.string() + "\"", "exit\t0",
                                      "error-box\tОшибка генерации акта (Vantre)\t" + missing, "exit\t1"}));
}

}  // namespace
