/*
 * Tests DocxText filling placeholders in a generated Word template and saving the filled copy.
 * LibreOffice then renders the copy to PDF and pdftotext extracts its text, so the check is made
 * on what a reader would see rather than on the XML. A second test makes sure save_as refuses a
 * path that is already taken and that open fails on a missing file. The quoted helper wraps a path
 * in single quotes for sh, turning each quote into '\'' so the whole path stays one argument.
 */
#include "platform/office/docx_text.hpp"

#include <gtest/gtest.h>

#include "platform/office/office_export.hpp"
#include "tests/support/docx_package.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

std::string quoted(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(DocxText, AFilledActOpensInLibreOfficeWithItsValuesInPlace) {
  TempDir dir;
  const fs::path tmpl = dir.path() / "АОСР.docx", act = dir.path() / "act.docx";
  // "{Номер акта}" is split across two runs with different formatting (the second one italic), so
  // replace_all has to match text that crosses run boundaries; "{Объект}" appears in two table
  // cells.
  testsupport::write_docx(tmpl,
                          testsupport::docx_parts(testsupport::docx_body(
                              "<w:p><w:r><w:t>Акт № {Номер</w:t></w:r><w:r><w:rPr><w:i/></w:rPr><w:t> акта}</w:t></w:r>"
                              "<w:r><w:t xml:space=\"preserve\"> от {Дата}</w:t></w:r></w:p>"
                              "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>{Объект}</w:t></w:r></w:p></w:tc>"
                              "<w:tc><w:p><w:r><w:t>{Объект}</w:t></w:r></w:p></w:tc></w:tr></w:tbl>")));
  auto story = platform::office::DocxText::open(tmpl);
  ASSERT_TRUE(story) << story.error();
  // replace_all returns how many occurrences it replaced.
  EXPECT_EQ(story->replace_all("{Номер акта}", "12/3"), 1u);
  EXPECT_EQ(story->replace_all("{Дата}", "25.03.2024"), 1u);
  EXPECT_EQ(story->replace_all("{Объект}", "Плита П1"), 2u);
  ASSERT_TRUE(story->save_as(act));

  fs::create_directories(dir.path() / "tmp");
  // Converts with the default settings, output index 0, as a Word document.
  auto pdf = platform::office::office_to_pdf(act, dir.path() / "tmp", 0, platform::office::Kind::Word);
  ASSERT_TRUE(pdf) << pdf.error().message;
  const fs::path text = pdf->string() + ".txt";
  ASSERT_EQ(std::system(("pdftotext " + quoted(*pdf) + " " + quoted(text)).c_str()), 0);
  const std::string shown = testsupport::read_file(text);
  EXPECT_NE(shown.find("Акт № 12/3 от 25.03.2024"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Плита П1"), std::string::npos) << shown;
  // No "{" left in the rendered text means every placeholder was replaced.
  EXPECT_EQ(shown.find("{"), std::string::npos) << shown;
}

TEST(DocxText, SavingNeverReplacesAnExistingFile) {
  TempDir dir;
  const fs::path tmpl = dir.path() / "t.docx", taken = dir.path() / "taken.docx";
  testsupport::write_docx(tmpl, testsupport::docx_parts(testsupport::docx_body("<w:p/>")));
  testsupport::write_file(taken, "mine");
  auto story = platform::office::DocxText::open(tmpl);
  ASSERT_TRUE(story);
  auto saved = story->save_as(taken);
  ASSERT_FALSE(saved);
  // The error carries the operating system's "file exists" text with its code, and the existing
  // file keeps its content.
  EXPECT_EQ(saved.error(), "File exists (os error 17)");
  EXPECT_EQ(testsupport::read_file(taken), "mine");
  EXPECT_FALSE(platform::office::DocxText::open(dir.path() / "none.docx"));
}

}  // namespace
