/*
 * Tests office_to_pdf, which writes the export script into a temporary folder and starts the
 * configured runner. The runner gets the script path, the absolute source path, the output PDF
 * path and the kind, and office_to_pdf returns the PDF path once the run succeeds. Fake runners,
 * which are small shell scripts, record their arguments, produce failures, resolve relative paths
 * and hang past the time limit. Further tests cover how default_export_settings reads its
 * environment variable and how the export script behaves when run on its own. A last test runs
 * LibreOffice for real and passes its PDFs through the collector's page import.
 */
#include "platform/office/office_export.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>
#include <thread>

#include "core/collector/pdf_import.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using platform::office::ExportSettings;
using platform::office::Kind;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// A fake converter: a shell script that stands where sh would run the export script.
ExportSettings fake(const TempDir& dir, const std::string& body,
                    std::chrono::milliseconds limit = std::chrono::minutes(1)) {
  // Writes the fake runner into the test folder, makes it executable by its owner and returns it
  // as the runner with the given time limit.
  fs::path runner = dir / "fake-runner";
  write_file(runner, "#!/bin/sh\n" + body + "\n");
  fs::permissions(runner, fs::perms::owner_all);
  return ExportSettings{runner.string(), limit};
}

// Wraps a path in single quotes for sh, turning each embedded quote into '\'' so the shell sees
// the whole path as one argument.
std::string quoted(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(OfficeExport, TheScriptGetsItsPathsWholeAndThePdfIsTheResult) {
  TempDir dir;
  fs::create_directory(dir / "tmp");
  const fs::path doc = dir / "Акт приёмки №1.docx";
  write_file(doc, "doc");
  // Records its arguments one per line and writes the PDF where it was told.
  auto settings = fake(dir, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + quoted(dir / "args") +
                                "\nprintf '%%PDF-1.4' > \"$3\"");
  // Index 2 appears in both output names: office-2.pdf and office-export-2.sh.
  auto pdf = platform::office::office_to_pdf(doc, dir / "tmp", 2, Kind::Word, settings);
  ASSERT_TRUE(pdf) << pdf.error().message;
  EXPECT_EQ(*pdf, dir / "tmp" / "office-2.pdf");
  const fs::path script = dir / "tmp" / "office-export-2.sh";
  // The arguments arrive in this order: script path, source, PDF path, then the kind in lower
  // case. The source name, which contains spaces and Cyrillic letters, arrives as one argument.
  EXPECT_EQ(read_file(dir / "args"),
            script.string() + "\n" + doc.string() + "\n" + (dir / "tmp" / "office-2.pdf").string() + "\nword\n");
  // The script written to the temporary folder has exactly the content of export_script().
  EXPECT_EQ(read_file(script), std::string(platform::office::export_script()));

  auto excel = platform::office::office_to_pdf(doc, dir / "tmp", 0, Kind::Excel, settings);
  ASSERT_TRUE(excel);
  // Takes the last line of the args file: rfind starts at size() - 2 to step over the final
  // newline and find the one before the last argument, which must be "excel".
  EXPECT_EQ(read_file(dir / "args").substr(read_file(dir / "args").rfind("\n", read_file(dir / "args").size() - 2) + 1),
            "excel\n");
}

TEST(OfficeExport, FailureTexts) {
  TempDir dir;
  fs::create_directory(dir / "tmp");
  const fs::path doc = dir / "a.xlsx";
  write_file(doc, "xls");
  const std::string abs = doc.string(), pdf = (dir / "tmp" / "office-0.pdf").string();

  auto failed = platform::office::office_to_pdf(
      doc, dir / "tmp", 0, Kind::Excel, fake(dir, "echo '  out line '; printf 'err \\377 line\\n\\n' >&2; exit 3"));
  ASSERT_FALSE(failed);
  // The message names the absolute source path, trims the padding and trailing blank lines from
  // each stream, and shows stderr's invalid byte as the escaped bytes given in the expected text.
  EXPECT_EQ(failed.error().message,
            "Office не смог экспортировать файл " + abs + ":\nstdout:\nout line\nstderr:\nerr \xEF\xBF\xBD line");

  auto no_pdf = platform::office::office_to_pdf(doc, dir / "tmp", 0, Kind::Excel, fake(dir, "exit 0"));
  ASSERT_FALSE(no_pdf);
  // A zero exit that leaves no file at the expected PDF path gives its own message, which names
  // that path.
  EXPECT_EQ(no_pdf.error().message, "Office не создал PDF: " + pdf);

  auto missing = platform::office::office_to_pdf(dir / "нет.docx", dir / "tmp", 0, Kind::Word, fake(dir, "exit 0"));
  EXPECT_EQ(missing.error().message, "Файл Office не найден: " + (dir / "нет.docx").string());
  auto folder = platform::office::office_to_pdf(dir / "tmp", dir / "tmp", 0, Kind::Word, fake(dir, "exit 0"));
  // A missing source and a folder passed as the source give the same "not found" message.
  EXPECT_EQ(folder.error().message, "Файл Office не найден: " + (dir / "tmp").string());

  auto no_temp = platform::office::office_to_pdf(doc, dir / "gone", 0, Kind::Word, fake(dir, "exit 0"));
  // A temporary folder that does not exist makes the run fail at writing the script, before any
  // runner is started.
  EXPECT_EQ(no_temp.error().message, "записать временный скрипт экспорта Office");

  auto no_runner = platform::office::office_to_pdf(doc, dir / "tmp", 0, Kind::Word,
                                                   ExportSettings{(dir / "no-such-runner").string()});
  // A runner that cannot be started gives its own message, with the operating system's error code
  // kept in cause.
  EXPECT_EQ(no_runner.error().message, "запустить скрытый экспорт Office через PowerShell");
  EXPECT_NE(no_runner.error().cause.find("(os error 2)"), std::string::npos);
}

TEST(OfficeExport, RelativePathsAreTakenFromTheCurrentFolder) {
  TempDir dir;
  fs::create_directory(dir / "tmp");
  write_file(dir / "b.doc", "doc");
  const fs::path before = fs::current_path();
  // Changes the current directory of the whole test process; it is restored before any assertion,
  // so a failing ASSERT cannot leave the process in the temporary folder.
  fs::current_path(dir.path());
  auto pdf =
      platform::office::office_to_pdf("b.doc", dir / "tmp", 1, Kind::Word, fake(dir, "printf '%s' \"$2\" > \"$3\""));
  fs::current_path(before);
  ASSERT_TRUE(pdf) << pdf.error().message;
  // The fake runner writes its second argument into the PDF, which shows that the relative name
  // was passed on as an absolute path.
  EXPECT_EQ(read_file(*pdf), (dir / "b.doc").string());
}

TEST(OfficeExport, AConverterThatNeverEndsIsEndedWithItsChildren) {
  TempDir dir;
  fs::create_directory(dir / "tmp");
  write_file(dir / "a.docx", "doc");
  // The converter starts a child that would outlive it, tells its number, and waits forever. Its time
  // limit leaves a loaded machine room to start it and let it print before it is ended.
  auto settings =
      fake(dir, "sleep 10000 & echo $! > " + quoted(dir / "child") + "\necho waiting\nwait", std::chrono::seconds(3));
  auto result = platform::office::office_to_pdf(dir / "a.docx", dir / "tmp", 0, Kind::Word, settings);
  ASSERT_FALSE(result);
  // rfind(..., 0) == 0 is a prefix test: the message must begin with the failure text, including
  // the "waiting" line the runner printed before it was ended.
  EXPECT_EQ(
      result.error().message.rfind(
          "Office не смог экспортировать файл " + (dir / "a.docx").string() + ":\nstdout:\nwaiting\nstderr:\n", 0),
      0u)
      << result.error().message;
  // The child's process id, as written by the runner.
  const pid_t child = std::stoi(read_file(dir / "child"));
  // Ended: gone, or a zombie waiting for its new parent to reap it. A killed process takes a
  // moment to finish dying, so the test waits for that, up to a generous limit.
  auto alive = [&](std::string& line) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    line.clear();
    std::getline(stat, line);
    // Reads /proc/<pid>/stat, where the state letter sits two characters after the last ')', since
    // the process name may itself contain parentheses. A missing file gives an empty line, which
    // counts as ended, and so does the zombie state 'Z'.
    return !line.empty() && line.substr(line.rfind(')') + 2, 1) != "Z";
  };
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 10 ms, for at most 30 seconds.
  while (alive(line) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(alive(line)) << line;
}

TEST(OfficeExport, TheRunnerComesFromTheEnvironment) {
  ::setenv("ZT_PICKER_OFFICE_RUNNER", "/opt/fake-office", 1);
  // A non-empty ZT_PICKER_OFFICE_RUNNER is used as the runner.
  EXPECT_EQ(platform::office::default_export_settings().runner, "/opt/fake-office");
  ::setenv("ZT_PICKER_OFFICE_RUNNER", "", 1);
  // An empty value falls back to sh, the same as when the variable is not set.
  EXPECT_EQ(platform::office::default_export_settings().runner, "sh");
  ::unsetenv("ZT_PICKER_OFFICE_RUNNER");
  EXPECT_EQ(platform::office::default_export_settings().runner, "sh");
}

TEST(OfficeExport, TheScriptRefusesAnUnknownKindAndRemovesAnOldPdf) {
  TempDir dir;
  write_file(dir / "script.sh", std::string(platform::office::export_script()));
  write_file(dir / "old.pdf", "old");
  const std::string cmd = "sh " + quoted(dir / "script.sh") + " " + quoted(dir / "in.docx") + " " +
                          quoted(dir / "old.pdf") + " pdf 2>" + quoted(dir / "err");
  // Runs the script directly with a kind it does not know. It must exit non-zero with the message
  // below, and it removes the old output PDF even though it refuses the kind.
  EXPECT_NE(std::system(cmd.c_str()), 0);
  EXPECT_EQ(read_file(dir / "err"), "Unsupported Office kind: pdf\n");
  EXPECT_FALSE(fs::exists(dir / "old.pdf"));
}

// The real converter: LibreOffice, as scripts/setup installs it.
TEST(OfficeExport, LibreOfficeConvertsADocumentAndAWorkbook) {
  TempDir dir;
  fs::create_directory(dir / "tmp");
  // A Python heredoc builds a minimal .docx and a minimal .xlsx whose names contain Cyrillic
  // letters and a space.
  const std::string make = "python3 - " + quoted(dir.path()) + R"PY( <<'EOF'
import sys, zipfile
d = sys.argv[1]
with zipfile.ZipFile(d + '/Письмо.docx', 'w') as z:
    z.writestr('[Content_Types].xml', '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    z.writestr('_rels/.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    z.writestr('word/document.xml', '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>Привет</w:t></w:r></w:p></w:body></w:document>')
with zipfile.ZipFile(d + '/Смета 1.xlsx', 'w') as z:
    z.writestr('[Content_Types].xml', '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>')
    z.writestr('_rels/.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr('xl/workbook.xml', '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Лист1" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
    z.writestr('xl/worksheets/sheet1.xml', '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Таблица</t></is></c></row></sheetData></worksheet>')
EOF)PY";
  ASSERT_EQ(std::system(make.c_str()), 0);
  // Default-constructed settings.
  ExportSettings settings;  // sh and the script, with LibreOffice
  auto word = platform::office::office_to_pdf(dir / "Письмо.docx", dir / "tmp", 0, Kind::Word, settings);
  ASSERT_TRUE(word) << word.error().message;
  auto excel = platform::office::office_to_pdf(dir / "Смета 1.xlsx", dir / "tmp", 1, Kind::Excel, settings);
  ASSERT_TRUE(excel) << excel.error().message;
  for (const fs::path& pdf : {*word, *excel}) {
    EXPECT_EQ(read_file(pdf).substr(0, 5), "%PDF-");
    EXPECT_EQ(std::system(("pdftotext " + quoted(pdf) + " " + quoted(fs::path(pdf.string() + ".txt"))).c_str()), 0);
  }
  EXPECT_NE(read_file(word->string() + ".txt").find("Привет"), std::string::npos);
  EXPECT_NE(read_file(excel->string() + ".txt").find("Таблица"), std::string::npos);
  // Collected into one document, as the collector does with every Word or Excel file: LibreOffice
  // keeps stream lengths as objects of their own, which came out as stray references.
  EXPECT_TRUE(std::regex_search(read_file(*word), std::regex("/Length [0-9]+ 0 R"))) << read_file(*word).substr(0, 400);
  // A collected document that spools to a file in the temporary folder.
  auto collected = collector::CollectedPdf::create(dir / "tmp" / "collected.spool");
  ASSERT_TRUE(collected);
  for (const fs::path& pdf : {*word, *excel}) {
    auto added = collector::import_pdf_pages(*collected, pdf);
    ASSERT_TRUE(added) << added.error().message;
    // Each converted file adds exactly one page.
    EXPECT_EQ(added->page_count, 1u);
  }
  ASSERT_TRUE(collected->save(dir / "collected.pdf"));
  // qpdf --check must accept the merged file's structure, and its text must still hold both
  // documents' words.
  EXPECT_EQ(std::system(("qpdf --check " + quoted(dir / "collected.pdf") + " >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(std::system(("pdftotext " + quoted(dir / "collected.pdf") + " " + quoted(dir / "collected.txt")).c_str()),
            0);
  const std::string text = read_file(dir / "collected.txt");
  EXPECT_NE(text.find("Привет"), std::string::npos);
  EXPECT_NE(text.find("Таблица"), std::string::npos);
}

}  // namespace
