// Page moves in a row through quobel-driver while the background export, started by every move,
// reads the catalogue on its own connection: each move must wait for the database, never fail
// with "database is locked", and the last export must show where the pages ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "core/project/project_paths.hpp"
#include "tests/app/driver_process.hpp"
#include "tests/support/pdf_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr int kMoves = 59;

std::string call(const std::string& cmd, const json& args) { return json{{"cmd", cmd}, {"args", args}}.dump() + "\n"; }

TEST(PageMovesDuringExport, NoMoveFailsOnTheExportsLock) {
  testsupport::TempDir work;
  const fs::path root = work / "Проект";
  testpdf::Builder pdf;
  testpdf::colour_pages(pdf, kMoves + 1);
  testsupport::write_file(work / "пачка.pdf", pdf.build().bytes);
  testsupport::write_file(work / "лист.png", std::string("\x89PNG\r\n\x1a\n", 8) + "target");

  // A supply with the many-page document and the one-page document its pages go to, confirmed.
  std::string setup =
      call("import_files", {{"sectionId", "3_Материалы"},
                            {"filePaths", {(work / "пачка.pdf").string(), (work / "лист.png").string()}},
                            {"intent", "one_group"}}) +
      call("confirm_incoming_supply", {{"groupId", "M-000001"}}) + call("verify_document", {{"docId", "DOC-000001"}}) +
      call("verify_document", {{"docId", "DOC-000002"}});
  auto prepared = drivertest::run_driver({"--project", root.string()}, setup, "120");
  ASSERT_EQ(prepared.status, 0) << prepared.err;
  for (const auto& line : prepared.lines) {
    if (line.rfind("{\"event\"", 0) != 0) {
      ASSERT_EQ(line.rfind("{\"ok\":true", 0), 0u) << line;
    }
  }

  std::string moves;
  for (int n = 0; n < kMoves; ++n)
    moves += call("move_saved_page",
                  {{"sourceDocumentId", "DOC-000001"}, {"pageNum", 1}, {"targetDocumentId", "DOC-000002"}});
  moves += call("get_document_pages", {{"docId", "DOC-000002"}});
  auto run = drivertest::run_driver({"--project", root.string()}, moves, "120");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<json> answers;
  for (const auto& line : run.lines)
    if (line.rfind("{\"event\"", 0) != 0) answers.push_back(json::parse(line));
  ASSERT_EQ(answers.size(), static_cast<size_t>(kMoves + 1));
  for (int n = 0; n < kMoves; ++n) {
    SCOPED_TRACE("move " + std::to_string(n + 1));
    EXPECT_EQ(answers[static_cast<size_t>(n)].value("error", std::string()), "");
  }
  EXPECT_EQ(answers.back()["value"].size(), static_cast<size_t>(kMoves + 1));

  // The driver waited for the last export: it shows every page in the target document.
  const json exported = json::parse(testsupport::read_file(project::export_json_path(root)), nullptr, false);
  ASSERT_FALSE(exported.is_discarded());
  ASSERT_EQ(exported["materials"]["supplies"].size(), 1u);
  std::map<std::string, int> pages_of;
  for (const auto& doc : exported["materials"]["supplies"][0]["documents"])
    pages_of[doc["quobel_id"]] = doc["pages_count"].get<int>();
  EXPECT_EQ(pages_of, (std::map<std::string, int>{{"DOC-000001", 1}, {"DOC-000002", kMoves + 1}}));
}

}  // namespace
