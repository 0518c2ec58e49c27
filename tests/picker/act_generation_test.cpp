/*
 * Tests act generation at two levels: the helpers that parse act.tab text, choose the act number
 * and find a free output name, and act_worker run end to end. ActRun points TMPDIR at a scratch
 * folder, so the worker reads act.tab from its zt-picker subfolder and finds templates in the
 * workbook folder's [Шаблоны] subfolder. It hands the worker an ActHost whose callbacks append
 * each event, wait, reveal, box and exit to seen, in call order. Tests compare seen, the saved
 * text and the templates the filler received. ShownActs is tested on its own.
 */
#include "picker/act_generation.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "picker/act_shell.hpp"
#include "picker_fixture.hpp"
#include "platform/office/docx_text.hpp"
#include "platform/office/word_standin.hpp"
#include "tests/support/docx_package.hpp"

namespace {

namespace fs = std::filesystem;
using picker_test::ScratchFolder;

// Lines split at the first tab, so a value keeps any later tabs. Keys are trimmed and values are
// not, and a \r is dropped only right before \n. A later duplicate key wins, and a line with no
// tab or a blank key is skipped. The escaped leading bytes are stripped only at the very start,
// even twice over, and stay in a later line's key.
TEST(ActTab, LinesBecomeFields) {
  const std::pair<std::string, picker::ActFields> cases[] = {
      {"\xEF\xBB\xBF\xEF\xBB\xBFНомер акта\t7\r\nОбъект\t Плита \r\n", {{"Номер акта", "7"}, {"Объект", " Плита "}}},
      {"Номер акта\t7\nОбъект\t Плита ", {{"Номер акта", "7"}, {"Объект", " Плита "}}},
      {"k\t1\nk\t2\n", {{"k", "2"}}},
      {"no tab\n\tblank key\n \t also blank\n", {}},
      {"  ключ  \tзначение\tс табом\r", {{"ключ", "значение\tс табом\r"}}},
      {"a\tx\rb\n", {{"a", "x\rb"}}},
      {"a\t\n", {{"a", ""}}},
      {"x\t1\n\xEF\xBB\xBFy\t2\n", {{"x", "1"}, {"\xEF\xBB\xBFy", "2"}}},
  };
  for (const auto& [text, fields] : cases) EXPECT_EQ(picker::parse_act_tab(text), fields) << text;
}

TEST(ActTab, FileNamePartsAndNumbers) {
  const std::pair<const char*, const char*> parts[] = {
      // clang-format off
      {"12/3", "12_3"}, {" 7 ", "7"}, {"5\t", "5_"}, {"a:b*c?d\"e<f>g|h\\i", "a_b_c_d_e_f_g_h_i"},
      {"№ 1.2 от 3", "№ 1.2 от 3"}, {"\u00a0x\u00a0", "x"}, {"", ""},
      // clang-format on
  };
  for (const auto& [text, part] : parts) EXPECT_EQ(picker::sanitize_file_part(text), part) << text;

  using F = picker::ActFields;
  // act_number_field gives the Номер акта value as it stands, even when blank, and nothing without
  // that key. act_number_or_id keeps a given number and only without one takes id, even an empty
  // id; it gives nothing when both are missing.
  EXPECT_EQ(picker::act_number_field(F{{"Номер акта", " "}}), " ");
  EXPECT_EQ(picker::act_number_field(F{{"id", "1"}}), std::nullopt);
  EXPECT_EQ(picker::act_number_or_id(std::nullopt, F{{"id", "17"}}), "17");
  EXPECT_EQ(picker::act_number_or_id(std::nullopt, F{{"id", ""}}), "");
  EXPECT_EQ(picker::act_number_or_id("3", F{{"id", "17"}}), "3");
  EXPECT_EQ(picker::act_number_or_id(std::nullopt, F{}), std::nullopt);
  EXPECT_EQ(picker::default_act_number(), "без_номера");
}

// unique_output_path keeps the planned path while nothing exists there, then tries _2, _3 and on
// before the extension until a name is free. A name with no extension, like .hidden, counts as all
// stem and comes back with .docx added.
TEST(ActTab, OutputNamesAreNeverTaken) {
  ScratchFolder dir;
  const fs::path planned = dir.path() / "АОСР_7.docx";
  EXPECT_EQ(picker::unique_output_path(planned), planned);
  dir.write("АОСР_7.docx", "x");
  EXPECT_EQ(picker::unique_output_path(planned), dir.path() / "АОСР_7_2.docx");
  dir.write("АОСР_7_2.docx", "x");
  EXPECT_EQ(picker::unique_output_path(planned), dir.path() / "АОСР_7_3.docx");
  dir.write(".hidden", "x");
  EXPECT_EQ(picker::unique_output_path(dir.path() / ".hidden"), dir.path() / ".hidden_2.docx");
}

// Act mode against a workbook folder in a scratch folder, with the Word stand-in and a host that
// writes down what it is asked.
class ActRun : public ::testing::Test {
 protected:
  // The override puts the zt-picker folder, and so act.tab, inside this test's scratch folder. The
  // folder is made here because act_tab writes into it directly.
  void SetUp() override {
    setenv("TMPDIR", tmp_.path().c_str(), 1);
    fs::create_directories(tmp_.path() / "zt-picker");
  }
  void TearDown() override { unsetenv("TMPDIR"); }

  // Each callback only appends one line to seen, so a test can compare the whole order of events.
  // sleep records the delay instead of waiting, and await_done_shown records the name without
  // blocking.
  picker::ActHost host() {
    picker::ActHost h;
    h.emit = [this](const std::string& e, const std::string& p) { seen.push_back(e + " " + p); };
    h.reveal = [this](const fs::path& p) { seen.push_back("reveal " + p.string()); };
    h.error_box = [this](const std::string& c, const std::string& t) { seen.push_back("box " + c + ": " + t); };
    h.exit = [this](int code) { seen.push_back("exit " + std::to_string(code)); };
    h.sleep = [this](std::chrono::milliseconds ms) { seen.push_back("wait " + std::to_string(ms.count())); };
    h.await_done_shown = [this](const std::string& name) { seen.push_back("shown " + name); };
    return h;
  }
  // A new WordStandIn is built from word_config on each call, so a test can change word_config
  // between runs to make a Word call fail.
  picker::TemplateFiller word() {
    return [this](const fs::path& t, const fs::path& o, const picker::ActFields& f) {
      templates_used.push_back(t.filename().string());
      auto standin = platform::office::WordStandIn::from_json(word_config);
      return picker::fill_word_template(**standin, t, o, f);
    };
  }
  void act_tab(const std::string& text) { ScratchFolder::write_file(tmp_.path() / "zt-picker" / "act.tab", text); }
  // The placeholder {Номер акта} is split across two runs while {Объект} sits in one, so a correct
  // fill shows that run texts are joined before placeholders are matched.
  void a_template(const std::string& name) {
    testsupport::write_docx(book_.path() / "[Шаблоны]" / name,
                            testsupport::docx_parts(testsupport::docx_body(
                                "<w:p><w:r><w:t>Акт {Номер</w:t></w:r><w:r><w:t> акта}: {Объект}</w:t></w:r></w:p>")));
  }
  void run(std::optional<std::string> workbook) {
    std::optional<picker::ExcelTarget> target;
    if (workbook) {
      target.emplace();
      target->workbook = *workbook;
    }
    picker::AppState state({}, std::move(target));
    picker::act_worker(state, host(), word());
  }
  std::string book() const { return (book_.path() / "Книга.xlsm").string(); }
  fs::path acts() const { return book_.path() / "Акты_Vantre"; }

  ScratchFolder tmp_, book_;
  std::vector<std::string> seen, templates_used;
  std::string word_config = "{}";
};

// Of b.docx, a.docx and A.DOCX only A.DOCX is filled, so the extension matches in any case and
// names sort byte-wise with capitals first. The folder 0.docx and the file 0.doc would sort first
// but are not taken.
TEST_F(ActRun, FillsTheFirstTemplateSavesANewActAndShowsIt) {
  a_template("b.docx");
  a_template("a.docx");
  a_template("A.DOCX");
  fs::create_directories(book_.path() / "[Шаблоны]" / "0.docx");
  ScratchFolder::write_file(book_.path() / "[Шаблоны]" / "0.doc", "x");
  act_tab("\xEF\xBB\xBFНомер акта\t12/3\r\nОбъект\t Плита \r\nid\t9\r\n");
  run(book());
  const std::string done = acts() / "A_12_3.docx";
  EXPECT_EQ(seen, (std::vector<std::string>{R"(act-progress {"message":"Запуск Word..."})", "wait 300",
                                            R"(act-progress {"message":"Чтение данных акта..."})",
                                            R"(act-progress {"message":"Запуск Word..."})",
                                            R"(act-done {"outputName":"A_12_3.docx"})",
                                            R"(act-done {"outputName":"A_12_3.docx"})", "reveal " + done,
                                            // The end state's 2 s count from when the window has painted it.
                                            "shown A_12_3.docx", "wait 2000", "exit 0"}));
  EXPECT_EQ(templates_used, std::vector<std::string>{"A.DOCX"});
  auto act = platform::office::DocxText::open(done);
  ASSERT_TRUE(act);
  // The document keeps the number unsanitized and Объект's own blanks, hence two spaces after the
  // colon.
  EXPECT_EQ(act->text(), "Акт 12/3:  Плита \n");
  EXPECT_FALSE(fs::exists(tmp_.path() / "zt-picker" / "act.tab"));

  // Again with the same name planned: the act gets the next free number, and without act.tab the
  // third run fails and says why.
  act_tab("Номер акта\t12/3\n");
  seen.clear();
  run(book());
  // The first act-done still names the planned file and the second names the free one actually
  // written, A_12_3_2.docx, because A_12_3.docx already exists.
  EXPECT_EQ(seen[4], R"(act-done {"outputName":"A_12_3.docx"})");
  EXPECT_EQ(seen[5], R"(act-done {"outputName":"A_12_3_2.docx"})");
  EXPECT_EQ(seen[6], "reveal " + (acts() / "A_12_3_2.docx").string());
  seen.clear();
  run(book());
  const std::string error = "Не удалось прочитать act.tab: No such file or directory (os error 2)";
  // A failure at reading ends with act-error, a 3000 ms wait, the error box and exit 1, with no
  // Word progress before it.
  EXPECT_EQ(seen, (std::vector<std::string>{R"(act-progress {"message":"Запуск Word..."})", "wait 300",
                                            R"(act-progress {"message":"Чтение данных акта..."})",
                                            R"(act-error {"message":")" + error + R"("})", "wait 3000",
                                            "box Ошибка генерации акта (Vantre): " + error, "exit 1"}));
}

// Blanks around a number are trimmed, but a tab in it becomes an underscore. A number that is
// blank after trimming falls back to id, and with neither field the default is used. A blank id
// still beats the default and leaves an empty part, t_.docx.
TEST_F(ActRun, TheActNumberComesFromTheNumberOrTheId) {
  const std::pair<std::string, std::string> cases[] = {
      // clang-format off
      {"Номер акта\t 7 \n", "t_7.docx"},       {"Номер акта\t5\t\n", "t_5_.docx"},
      {"Номер акта\t \nid\t17\n", "t_17.docx"}, {"x\t1\n", "t_без_номера.docx"},
      {"id\t \n", "t_.docx"},
      // clang-format on
  };
  a_template("t.docx");
  for (const auto& [tab, name] : cases) {
    act_tab(tab);
    seen.clear();
    run(book());
    EXPECT_EQ(seen[4], R"(act-done {"outputName":")" + name + R"("})") << tab;
    EXPECT_TRUE(fs::exists(acts() / name)) << name;
  }
}

// Failures before a template is chosen land at seen[3], right after the reading progress. Later
// ones land at seen[4], after the Word progress, so the index shows which stage failed.
TEST_F(ActRun, EachFailureIsShownAndEndsWithOne) {
  act_tab("k\tv\n");
  const std::string no_folder = "Папка [Шаблоны] не читается: No such file or directory (os error 2)";
  run(std::nullopt);
  EXPECT_EQ(seen[3], R"(act-error {"message":"Не указан --workbook. Запускайте из Excel."})");
  seen.clear();
  run("");
  EXPECT_EQ(seen[3], R"(act-error {"message":"Не удалось определить папку книги."})");
  seen.clear();
  run(book());
  EXPECT_EQ(seen[3], R"(act-error {"message":")" + no_folder + R"("})");
  fs::create_directories(book_.path() / "[Шаблоны]" / "folder.docx");
  seen.clear();
  run(book());
  EXPECT_EQ(seen[3], R"(act-error {"message":"В папке [Шаблоны] нет .docx шаблона."})");

  a_template("t.docx");
  ScratchFolder::write_file(acts(), "a file where the folder goes");
  seen.clear();
  run(book());
  EXPECT_EQ(seen[4], R"x(act-error {"message":"Не удалось создать папку Акты_Vantre: File exists (os error 17)"})x");
  fs::remove(acts());

  // This config makes the SaveAs2 call fail; the message is the description followed by the code
  // in parentheses.
  word_config = R"({"failures":[{"call":"call SaveAs2","code":"0x800A1066","description":"Диск полон."}]})";
  seen.clear();
  run(book());
  EXPECT_EQ(seen[4], R"x(act-error {"message":"Word COM: Диск полон. (0x800A1066)"})x");
  EXPECT_EQ(seen.back(), "exit 1");
  // A failed act keeps act.tab for the next try.
  EXPECT_TRUE(fs::exists(tmp_.path() / "zt-picker" / "act.tab"));
}

// The filler throws instead of returning a status, yet the worker reports the exception's text
// through the same ending as a returned failure.
TEST_F(ActRun, AnUnexpectedFailureEndsTheActLikeAnyOther) {
  a_template("t.docx");
  act_tab("k\tv\n");
  picker::AppState state({}, picker::ExcelTarget{book(), "", "", "", {}});
  picker::act_worker(state, host(), [](const fs::path&, const fs::path&, const picker::ActFields&) -> common::Status {
    throw std::runtime_error("out of memory");
  });
  EXPECT_EQ(std::vector<std::string>(seen.end() - 4, seen.end()),
            (std::vector<std::string>{R"(act-error {"message":"out of memory"})", "wait 3000",
                                      "box Ошибка генерации акта (Vantre): out of memory", "exit 1"}));
}

// What the act window says it painted, as the worker waits for it.
TEST(ShownActs, TheWaitEndsOnceThePageHasPaintedThatAct) {
  // painted reads the page's JSON arguments and records done only when it is a string. wait_for is
  // true once that exact name has been recorded, and false when the timeout passes first.
  picker::ShownActs shown;
  // Nothing painted yet, something else, or no end state at all: the wait runs out.
  for (const char* args : {"{}", R"({"done":"Другой.docx"})", R"({"done":7})", "not json", "[]"}) {
    shown.painted(args);
    EXPECT_FALSE(shown.wait_for("A_7.docx", std::chrono::milliseconds(0))) << args;
  }
  // Painted before the worker asks: the wait ends at once.
  shown.painted(R"({"done":"A_7.docx"})");
  EXPECT_TRUE(shown.wait_for("A_7.docx", std::chrono::milliseconds(0)));
  // Painted while the worker waits, from another thread.
  std::thread page([&] { shown.painted(R"({"done":"A_8.docx"})"); });
  EXPECT_TRUE(shown.wait_for("A_8.docx", std::chrono::minutes(1)));
  page.join();
}

}  // namespace
