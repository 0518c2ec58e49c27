/*
 * Checks fill_word_template, which opens a .docx template in Word over COM, replaces each {name}
 * placeholder with its field value through Find.Execute, saves a copy and quits Word. The Word
 * fixture builds a WordStandIn that journals every COM call as a JSON line in a scratch folder.
 * Tests compare the call names and arguments against that journal, and expect_balanced checks
 * references and apartment entries at the end. sequence() gives the fixed calls made before
 * replacing, followed by a chosen number of Execute calls and a tail.
 */
#include "picker/word_template.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "picker_fixture.hpp"
#include "platform/office/docx_text.hpp"
#include "platform/office/word_standin.hpp"
#include "tests/support/docx_package.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using picker_test::ScratchFolder;

// kRun and kEnd wrap text in a single plain run, so placeholders placed between them are never
// split across runs.
const std::string kRun = "<w:r><w:t>";
const std::string kEnd = "</w:t></w:r>";

// A placeholder split over three runs with its own formatting, one in a table twice, the number's
// fallback, and fields whose values Word would read as codes or find too long.
std::string template_body() {
  // clang-format off
  return "<w:p><w:r><w:t>Акт № {Ном</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>ер акта</w:t></w:r><w:r><w:t>} от</w:t>"
         "</w:r><w:r><w:tab/><w:t>{Дата}</w:t></w:r></w:p>"
         "<w:tbl><w:tr><w:tc><w:p>" + kRun + "{Объект}, {Объект}" + kEnd + "</w:p></w:tc></w:tr></w:tbl>"
         "<w:p>" + kRun + "{id}" + kEnd + "</w:p>"
         "<w:p>" + kRun + "{Примечание}" + kEnd + "</w:p>"
         "<w:p>" + kRun + "[{Описание}]" + kEnd + "</w:p>"
         "<w:p>" + kRun + "&lt;{Пусто}&gt;" + kEnd + "</w:p>"
         "<w:p>" + kRun + "{Нет в act.tab}" + kEnd + "</w:p>";
  // clang-format on
}

struct Word {
  ScratchFolder dir;
  std::unique_ptr<platform::office::WordStandIn> standin;
  // The journal path is always written into the config, overriding any value a case passes.
  explicit Word(json config = json::object()) {
    config["journal"] = (dir.path() / "word.jsonl").string();
    standin = std::move(*platform::office::WordStandIn::from_json(config.dump()));
  }
  std::vector<json> journal() const {
    std::vector<json> lines;
    std::ifstream in(dir.path() / "word.jsonl");
    // Each journal line is one JSON object, read in call order.
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> names;
    for (const auto& l : journal()) names.push_back(l["call"].get<std::string>());
    return names;
  }
  // Called at the end of a test: no live or over-released references remain, and the apartment was
  // entered and left exactly once.
  void expect_balanced() const {
    EXPECT_EQ(standin->references().live, 0);
    EXPECT_EQ(standin->references().over_released, 0);
    EXPECT_EQ(standin->apartment_entries(), 1);
    EXPECT_EQ(standin->apartment_exits(), 1);
  }
};

// These ten calls are what a run makes once it reaches the replacements: create Word, set Visible
// and DisplayAlerts, open the template, and get a Find object and its Replacement from the
// document content, clearing the formatting of each.
std::vector<std::string> sequence(size_t executes, std::vector<std::string> tail) {
  std::vector<std::string> out{"create",          "put Visible",         "put DisplayAlerts", "get Documents",
                               "call Open",       "get Content",         "get Find",          "call ClearFormatting",
                               "get Replacement", "call ClearFormatting"};
  out.insert(out.end(), executes, "call Execute");
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Values go in untrimmed, and a placeholder split over three runs is still found. The id field is
// never replaced, so {id} stays, as does the placeholder with no field. The 360-character value
// becomes 480 UTF-16 units once its carets are doubled, which needs two pieces of at most 255.
TEST(WordTemplate, FillsEveryPlaceholderLiterallyAndKeepsTheRestOfThePackage) {
  Word word;
  const fs::path tmpl = word.dir.path() / "[Шаблоны]" / "АОСР.docx";
  const fs::path out = word.dir.path() / "out" / "АОСР_12_3.docx";
  fs::create_directories(out.parent_path());
  testsupport::write_docx(tmpl, testsupport::docx_parts(testsupport::docx_body(template_body())));
  std::string long_value;
  for (int i = 0; i < 120; ++i) long_value += "ж^" + std::to_string(i % 10);  // 360 characters, 120 carets
  // clang-format off
  const picker::ActFields fields{{"Номер акта", " 12/3 "}, {"Дата", "25.03.2024"}, {"Объект", "  Плита П1  "},
                                 {"id", "17"},           {"Примечание", "a^b^^c ^p ^&"}, {"Описание", long_value},
                                 {"Пусто", ""}};
  // clang-format on

  auto done = picker::fill_word_template(*word.standin, tmpl, out, fields);
  ASSERT_TRUE(done) << done.error();

  auto filled = platform::office::DocxText::open(out);
  ASSERT_TRUE(filled) << filled.error();
  // clang-format off
  EXPECT_EQ(filled->text(), "Акт №  12/3  от\t25.03.2024\n"
                            "  Плита П1  ,   Плита П1  \n"
                            "{id}\n"
                            "a^b^^c ^p ^&\n"
                            "[" + long_value + "]\n"
                            "<>\n"
                            "{Нет в act.tab}\n");
  // clang-format on
  // Only the main story changed; the template itself is untouched.
  auto before = testsupport::read_docx(tmpl), after = testsupport::read_docx(out);
  // Both packages hold the same part names, and every part except word/document.xml must be
  // byte-identical.
  ASSERT_EQ(before.size(), after.size());
  for (const auto& [name, bytes] : before) {
    if (name != "word/document.xml") {
      EXPECT_EQ(after[name], bytes) << name;
    }
  }
  // The bold run property from the split placeholder survives the replacement.
  EXPECT_NE(after["word/document.xml"].find("<w:b/>"), std::string::npos);

  // One Execute per field but the long one, which went in as two pieces.
  auto calls = word.calls();
  EXPECT_EQ(calls, sequence(7, {"call SaveAs2", "call Close", "call Quit"}));
  for (const auto& line : word.journal()) {
    if (line["call"] == "call Execute") {
      // Argument 9 is the replacement text as a VT_BSTR pair. Its UTF-16 length, not its UTF-8
      // byte count, must stay within 255.
      EXPECT_LE(platform::office::to_utf16(line["args"][9][1].get<std::string>()).size(), 255u);
    }
  }
  word.expect_balanced();
}

// In Word's Find.Execute order, the arguments that are set are MatchWildcards false, Forward true,
// Wrap 1, Format false, ReplaceWith with its caret doubled, and Replace 2. Every other argument is
// passed as the missing value.
TEST(WordTemplate, ExecuteGetsWordsFifteenArguments) {
  Word word;
  const fs::path tmpl = word.dir.path() / "t.docx";
  testsupport::write_docx(
      tmpl, testsupport::docx_parts(testsupport::docx_body("<w:p>" + kRun + "{Объект}" + kEnd + "</w:p>")));
  ASSERT_TRUE(picker::fill_word_template(*word.standin, tmpl, word.dir.path() / "o.docx", {{"Объект", "a^b"}}));
  const json missing = json::array({"VT_ERROR", "0x80020004"});
  const auto arg = [](const char* type, json value) { return json::array({type, value}); };
  const json expected = json::array({arg("VT_BSTR", "{Объект}"), missing, missing, arg("VT_BOOL", false), missing,
                                     missing, arg("VT_BOOL", true), arg("VT_I4", 1), arg("VT_BOOL", false),
                                     arg("VT_BSTR", "a^^b"), arg("VT_I4", 2), missing, missing, missing, missing});
  auto journal = word.journal();
  // The journal indexes follow sequence(): 4 is Open with the template path, 10 the only Execute,
  // 11 SaveAs2 with the output path, and 12 and 13 are Close and Quit, each given 0.
  EXPECT_EQ(journal[4]["args"], json::array({{"VT_BSTR", tmpl.string()}}));
  EXPECT_EQ(journal[10]["args"], expected);
  EXPECT_EQ(journal[11]["args"], json::array({{"VT_BSTR", (word.dir.path() / "o.docx").string()}}));
  EXPECT_EQ(journal[12]["args"], json::array({{"VT_I4", 0}}));
  EXPECT_EQ(journal[13]["args"], json::array({{"VT_I4", 0}}));
}

TEST(WordTemplate, WordReadsCaretsAndRefusesLongReplacementsSoValuesAreEscapedAndCut) {
  // What Word itself does with a replacement text given as is.
  Word word;
  const fs::path tmpl = word.dir.path() / "t.docx";
  testsupport::write_docx(tmpl,
                          testsupport::docx_parts(testsupport::docx_body("<w:p>" + kRun + "{k}" + kEnd + "</w:p>")));
  auto story = platform::office::DocxText::open(tmpl);
  ASSERT_TRUE(story);
  // The template body holds exactly one {k}.
  EXPECT_EQ(story->replace_all("{k}", "x"), 1u);
  // clang-format off
  for (const auto& [value, pieces] : std::vector<std::pair<std::u16string, size_t>>{
           {u"", 1}, {u"^", 1}, {std::u16string(255, u'я'), 1}, {std::u16string(256, u'я'), 2},
           {std::u16string(200, u'^'), 2}, {std::u16string(1000, u'я'), 4}}) {
    // clang-format on
    auto parts = picker::literal_replacements(u"{k}", value);
    EXPECT_EQ(parts.size(), pieces) << value.size();
    EXPECT_EQ(parts.front().first, u"{k}");
    for (const auto& [find, with] : parts) EXPECT_LE(with.size(), 255u);
  }

  // Unescaped, the stand-in refuses as Word does: a lone caret is an unknown code, and a text
  // over 255 characters is too long.
  platform::office::Dispatch* app = nullptr;
  // create_instance returns 0 on success and hands back a raw pointer, which DispatchRef::adopt
  // takes ownership of.
  ASSERT_EQ(word.standin->create_instance(platform::office::kWordClsid, &app), 0);
  auto app_ref = platform::office::DispatchRef::adopt(app);
  auto docs = picker::word_get(*word.standin, *app, "Documents");
  // Each get or call returns a Variant that must be converted to a dispatch before the next member
  // can be reached: Documents, Open, Content, then Find.
  auto documents = picker::word_variant_to_dispatch(*docs);
  std::vector<platform::office::Variant> open_args;
  open_args.push_back(picker::bstr_variant(tmpl.string()));
  auto doc_value = picker::word_call(*word.standin, *documents->get(), "Open", open_args);
  auto doc = picker::word_variant_to_dispatch(*doc_value);
  auto content = picker::word_get(*word.standin, *doc->get(), "Content");
  auto range = picker::word_variant_to_dispatch(*content);
  auto find_value = picker::word_get(*word.standin, *range->get(), "Find");
  auto find = picker::word_variant_to_dispatch(*find_value);
  // find_execute_args passes the text exactly as given, without the caret doubling and cutting
  // that fill_word_template applies.
  auto caret = picker::word_call(*word.standin, *find->get(), "Execute", picker::find_execute_args(u"{k}", u"a^b"));
  ASSERT_FALSE(caret);
  EXPECT_EQ(caret.error().text(), "Недопустимый специальный знак в поле «Заменить на». (0x800A1066)");
  auto long_one = picker::word_call(*word.standin, *find->get(), "Execute",
                                    picker::find_execute_args(u"{k}", std::u16string(256, u'я')));
  ASSERT_FALSE(long_one);
  EXPECT_EQ(long_one.error().text(), "Строковый параметр слишком длинный. (0x800A1066)");
}

// One failure scenario: a WordStandIn config, the expected error (empty means success), and the
// calls expected in the journal.
struct WordFailure {
  const char* name;
  json config;
  std::string error;
  std::vector<std::string> calls;
};

TEST(WordTemplate, AFailureStillQuitsWordAndLetsEveryObjectGo) {
  // fail builds a config that makes the named call fail with a fixed code and, when given, a
  // description.
  const auto fail = [](const char* call, const char* description = nullptr) {
    json f{{"call", call}, {"code", "0x800A1066"}};
    if (description) f["description"] = description;
    return json{{"failures", {f}}};
  };
  // Once Word exists, Quit follows every failure, while a failed create leaves nothing to quit. A
  // description loses its trailing CR LF and is followed by the code in parentheses; without one
  // only the code is shown. A refused Quit still counts as success.
  const WordFailure cases[] = {
      {"Word not registered", {{"create", "0x80040154"}}, "Word COM: Class not registered (0x80040154)", {"create"}},
      {"created without an object",
       {{"create", "none"}},
       "Word COM: The operation completed successfully. (0x00000000)",
       {"create"}},
      {"Visible refused", fail("put Visible"), "Word COM: 0x800A1066", {"create", "put Visible", "call Quit"}},
      {"Documents unreadable",
       fail("get Documents", "Нет доступа.\r\n"),
       "Word COM: Нет доступа. (0x800A1066)",
       {"create", "put Visible", "put DisplayAlerts", "get Documents", "call Quit"}},
      {"Execute refused", fail("call Execute", "Команда не выполнена."), "Word COM: Команда не выполнена. (0x800A1066)",
       sequence(1, {"call Quit"})},
      {"SaveAs2 refused", fail("call SaveAs2", "Ошибка сохранения"), "Word COM: Ошибка сохранения (0x800A1066)",
       sequence(1, {"call SaveAs2", "call Quit"})},
      {"Close refused", fail("call Close"), "Word COM: 0x800A1066",
       sequence(1, {"call SaveAs2", "call Close", "call Quit"})},
      {"Quit refused", fail("call Quit"), "", sequence(1, {"call SaveAs2", "call Close", "call Quit"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Word per case keeps journals and reference counts from carrying over between cases.
    Word word(c.config);
    const fs::path tmpl = word.dir.path() / "t.docx";
    testsupport::write_docx(tmpl,
                            testsupport::docx_parts(testsupport::docx_body("<w:p>" + kRun + "{k}" + kEnd + "</w:p>")));
    auto filled = picker::fill_word_template(*word.standin, tmpl, word.dir.path() / "o.docx", {{"k", "v"}});
    if (c.error.empty()) {
      EXPECT_TRUE(filled);
    } else {
      ASSERT_FALSE(filled);
      EXPECT_EQ(filled.error(), c.error);
    }
    EXPECT_EQ(word.calls(), c.calls);
    // References must balance on the failure paths too.
    word.expect_balanced();
  }
}

TEST(WordTemplate, AnUnwritableOutputOrAnUnreadableTemplateFails) {
  Word word;
  const fs::path tmpl = word.dir.path() / "t.docx";
  ScratchFolder::write_file(tmpl, "not a zip");
  // A template that is not a zip fails at Open with its path in the message. Only that prefix is
  // checked, because the reason after it is not fixed.
  auto filled = picker::fill_word_template(*word.standin, tmpl, word.dir.path() / "o.docx", {});
  ASSERT_FALSE(filled);
  // rfind(..., 0) == 0 checks that the error starts with this prefix.
  EXPECT_EQ(filled.error().rfind("Word COM: Не удалось открыть документ " + tmpl.string() + ": ", 0), 0u);

  testsupport::write_docx(tmpl, testsupport::docx_parts(testsupport::docx_body("<w:p/>")));
  // A missing output folder fails at SaveAs2, yet Quit is still the last call and no references
  // are left.
  filled = picker::fill_word_template(*word.standin, tmpl, word.dir.path() / "missing" / "o.docx", {});
  ASSERT_FALSE(filled);
  EXPECT_EQ(filled.error(),
            "Word COM: Не удалось сохранить документ: No such file or directory (os error 2) (0x800A1066)");
  EXPECT_EQ(word.calls().back(), "call Quit");
  EXPECT_EQ(word.standin->references().live, 0);
}

}  // namespace
