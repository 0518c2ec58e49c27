// import_files through the program's command table: groups chosen by the intent, progress events,
// skipped paths, documents with their pages, and when the export follows.
#include <string>
#include <vector>

#include "app/state.hpp"
#include "common/fs.hpp"
#include "tests/app/catalogue_fixture.hpp"
#include "tests/app/driver_process.hpp"
#include "tests/support/pdf_builder.hpp"

namespace {

using namespace cattest;

// Builds a PDF of `pages` pages with testpdf::colour_pages and hands back only its bytes, so it
// can be written as a source file like any other.
std::string pdf_of(int pages) {
  testpdf::Builder b;
  testpdf::colour_pages(b, pages);
  return b.build().bytes;
}

// Used only to count an object's keys: comparing that count with the expected list shows the
// answer carries no key beyond those checked in order.
std::vector<std::string> keys_of(const json& object) {
  // nlohmann sorts keys; the writer's order is checked on the raw text instead.
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

using Import = Catalogue;

// Runs on a fresh command table with no project. An empty list is answered inside invoke itself,
// since the reply is checked right after the call, while a non-empty list is refused.
TEST_F(Import, EmptyListAnswersAtOnceEvenWithoutProject) {
  app::ExportWorker idle{[](const app::ExportJob&) {}};
  app::Commands fresh{[](const std::string&, const std::string&) {}, idle};
  // Starts as a failure so that a callback that never ran makes the ASSERT_TRUE below fail instead
  // of passing on a stale value.
  app::Reply reply = common::fail("none");
  fresh.invoke("import_files", R"({"sectionId":"1_Схемы","filePaths":[],"intent":"inbox"})",
               [&](app::Reply r) { reply = std::move(r); });
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, "[]");
  // No export follows an import of nothing.
  EXPECT_EQ(settle(), 0);

  fresh.invoke("import_files", R"({"sectionId":"1_Схемы","filePaths":["/x"],"intent":"inbox"})",
               [&](app::Reply r) { reply = std::move(r); });
  // If the second callback never ran, reply would still hold "[]" and this assertion would fail.
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Project not initialized");
}

// Checks the written key order on the raw text, since parsing would sort the keys.
TEST_F(Import, AnswersStoredDocumentsWithAllKeysInOrder) {
  const auto png = source("Акт 5.png", kPngBytes);
  auto reply =
      call("import_files", json{{"sectionId", "3_Материалы"}, {"filePaths", {png.string()}}, {"intent", "inbox"}});
  ASSERT_TRUE(reply) << reply.error();
  const std::string& text = *reply;
  const std::vector<std::string> order = {
      "id",          "group_id",     "doc_type",        "doc_number",     "doc_date_from",
      "doc_date_to", "manufacturer", "material_name",   "organization",   "batch_number",
      "gost_tu",     "sheet_number", "revision_number", "ocr_confidence", "ocr_raw",
      "status",      "page_count",   "sort_order",      "original_name",  "created_at",
      "updated_at"};
  size_t at = 0;
  // Each key is searched from where the previous one was found, so a key written earlier than
  // listed is not found and fails; e.g. "group_id" is sought only after the position of "id".
  for (const auto& k : order) {
    auto found = text.find("\"" + k + "\":", at);
    ASSERT_NE(found, std::string::npos) << k << " in " << text;
    at = found;
  }
  auto docs = json::parse(text);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(keys_of(docs[0]).size(), order.size());
  const json& doc = docs[0];
  EXPECT_EQ(doc["id"], "DOC-000001");
  EXPECT_EQ(doc["status"], "pending");
  EXPECT_EQ(doc["page_count"], 1);
  EXPECT_EQ(doc["sort_order"], 0);
  EXPECT_EQ(doc["original_name"], "Акт 5.png");
  EXPECT_TRUE(doc["doc_type"].is_null());
  EXPECT_FALSE(doc["created_at"].get<std::string>().empty());
  EXPECT_EQ(doc["created_at"], doc["updated_at"]);
  // The inbox intent files the document into the section's group named "Неразобранные".
  EXPECT_EQ(scalar("SELECT name FROM groups WHERE id = '" + doc["group_id"].get<std::string>() + "'"), "Неразобранные");

  auto pages = ok("get_document_pages", json{{"docId", "DOC-000001"}});
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0]["id"], "DOC-000001-p01");
  EXPECT_EQ(pages[0]["filename"], "Акт 5.png");
  EXPECT_EQ(pages[0]["is_pdf"], false);
  EXPECT_EQ(pages[0]["file_size"], kPngBytes.size());
  // The command answers with the absolute path under root, while the table row holds the path
  // relative to the project (see KindsAndPageCounts).
  EXPECT_EQ(pages[0]["stored_path"], (root / "3_Материалы/_Входящие/DOC-000001_page_01.png").string());
  EXPECT_EQ(testsupport::read_file(root / "3_Материалы/_Входящие/DOC-000001_page_01.png"), kPngBytes);
  EXPECT_EQ(settle(), 1);

  // The import's relaxed flushing ends with it: later commits are flushed as before.
  auto lock = commands.state().db.lock();
  ASSERT_TRUE(lock);
  auto st = common::sql::Statement::prepare((**lock)->conn(), "PRAGMA synchronous");
  ASSERT_TRUE(st && *st->step());
  // 2 is SQLite's FULL level, the connection's normal setting after the import.
  EXPECT_EQ(*st->i64(0), 2);
}

TEST_F(Import, ProgressEventsInOrderSkippingMissingPathsAndFolders) {
  const auto a = source("a.png", kPngBytes);
  const auto b = source("b.jpg", kJpegBytes);
  const auto c = source("c.png", kPngBytes);
  fs::create_directories(dir / "src" / "folder");
  // Settling and clearing first keeps events from the fixture's own setup out of the comparison.
  settle();
  events.clear();
  // Six paths hold three distinct files: a missing file and a folder are skipped, and `a` given
  // twice is imported twice.
  auto docs = import("1_Схемы", {a, dir / "src" / "missing.png", b, dir / "src" / "folder", c, a});
  ASSERT_EQ(docs.size(), 4u);
  EXPECT_EQ(docs[0]["original_name"], "a.png");
  EXPECT_EQ(docs[1]["original_name"], "b.jpg");
  EXPECT_EQ(docs[2]["original_name"], "c.png");
  EXPECT_EQ(docs[3]["original_name"], "a.png");  // the same path twice: two documents
  EXPECT_NE(docs[0]["id"], docs[3]["id"]);
  std::vector<std::string> payloads;
  for (const auto& e : events) {
    EXPECT_EQ(e.name, "batch-progress");
    payloads.push_back(e.payload);
  }
  // Total counts only the four importable paths; each file gets a "copying" event with current
  // equal to files done so far, then one "done" with current equal to total, giving total + 1
  // events.
  EXPECT_EQ(payloads, (std::vector<std::string>{
                          R"({"current":0,"status":"copying","total":4})",
                          R"({"current":1,"status":"copying","total":4})",
                          R"({"current":2,"status":"copying","total":4})",
                          R"({"current":3,"status":"copying","total":4})",
                          R"({"current":4,"status":"done","total":4})",
                      }));
  EXPECT_EQ(settle(), 1);
}

// Unlike the empty list, a list whose paths all fail to exist still leads to an export, although
// nothing is stored and no event is sent.
TEST_F(Import, NoExistingFileAnswersEmptyWithoutEventsButExports) {
  settle();
  events.clear();
  auto docs = import("1_Схемы", {dir / "nothing.png"});
  EXPECT_EQ(docs, json::array());
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(settle(), 1);
}

TEST_F(Import, GroupNamesByIntent) {
  struct Case {
    std::string section, intent;
    std::vector<std::string> names;   // source file names
    std::vector<std::string> groups;  // expected group name per document
    // Whether every document of the case is expected in the first document's group.
    bool same_group;
  };
  // one_group takes the trimmed stem of the first file, or a section default when it is blank
  // ("Новая поставка" in 3_Материалы, "Новая группа" in 1_Схемы); ".pdf" keeps its whole name as
  // stem; each_file strips only the last extension ("plan.tar.gz" gives "plan.tar") and uses
  // "Новая группа" even in 3_Материалы.
  const std::vector<Case> cases = {
      // clang-format off
      {"3_Материалы", "one_group", {"  Акт 5  .png", "b.png"}, {"Акт 5", "Акт 5"}, true},
      {"3_Материалы", "one_group", {" .jpg", "b.png"}, {"Новая поставка", "Новая поставка"}, true},
      {"1_Схемы", "one_group", {" .jpg"}, {"Новая группа"}, true},
      {"1_Схемы", "one_group", {".pdf"}, {".pdf"}, true},
      {"3_Материалы", "each_file", {" .png", "plan.tar.gz", "plan.tar.gz"}, {"Новая группа", "plan.tar", "plan.tar"}, false},
      {"2_Протоколы", "inbox", {"x.png", "y.png"}, {"Неразобранные", "Неразобранные"}, true},
      // clang-format on
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.intent + " " + c.section + " " + c.names.front());
    std::vector<fs::path> files;
    // A running number as folder keeps equal file names from different cases and within one case
    // apart on disk.
    for (const auto& name : c.names) files.push_back(source(std::to_string(n++) + "/" + name, kPngBytes));
    auto docs = import(c.section, files, c.intent);
    EXPECT_EQ(docs.size(), c.groups.size());
    // Skips the per-document checks when the count is already wrong, so the loop below never
    // indexes past the answer.
    if (docs.size() != c.groups.size()) continue;
    for (size_t i = 0; i < docs.size(); ++i) {
      const std::string gid = docs[i]["group_id"];
      EXPECT_EQ(scalar("SELECT name FROM groups WHERE id = '" + gid + "'"), c.groups[i]);
      // Groups made by import are incoming ones whatever the intent.
      EXPECT_EQ(scalar("SELECT is_incoming FROM groups WHERE id = '" + gid + "'"), "1");
      EXPECT_EQ(scalar("SELECT section_id FROM groups WHERE id = '" + gid + "'"), c.section);
      if (i > 0) {
        EXPECT_EQ(docs[i]["group_id"] == docs[0]["group_id"], c.same_group);
      }
    }
    // The stored original name keeps the spaces that the group name drops.
    EXPECT_EQ(docs.back()["original_name"], c.names.back());
  }
  // "inbox" again finds the same holding group; "one_group" again makes a namesake.
  auto again = import("2_Протоколы", {source("z.png", kPngBytes)}, "inbox");
  // x.png, y.png and z.png all land in one holding group, so the section still has one group
  // holding three documents.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM groups WHERE section_id = '2_Протоколы'"), "1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents WHERE group_id = '" + again[0]["group_id"].get<std::string>() + "'"),
            "3");
  import("3_Материалы", {source("again/  Акт 5  .png", kPngBytes)}, "one_group");
  // one_group never reuses a group, even one with the same name in the same section.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM groups WHERE name = 'Акт 5'"), "2");
}

TEST_F(Import, KindsAndPageCounts) {
  const auto three = source("scan.pdf", pdf_of(3));
  // A PDF header with nothing readable behind it still imports, counted as one page, as do a text
  // file and a .pdf without a header.
  const auto damaged = source("broken.pdf", "%PDF-1.4\nnot really a pdf");
  const auto text = source("notes.txt", "plain text");
  const auto fake = source("fake.pdf", "no header here");
  auto docs = import("3_Материалы", {three, damaged, text, fake});
  ASSERT_EQ(docs.size(), 4u);
  EXPECT_EQ(docs[0]["page_count"], 3);
  EXPECT_EQ(docs[1]["page_count"], 1);
  EXPECT_EQ(docs[2]["page_count"], 1);
  EXPECT_EQ(docs[3]["page_count"], 1);

  auto c = conn();
  auto st = common::sql::Statement::prepare(
      c,
      "SELECT id, page_num, stored_path, is_pdf FROM document_pages WHERE document_id = 'DOC-000001' ORDER BY page_num");
  ASSERT_TRUE(st);
  std::vector<std::string> ids;
  // step() yields an error, false at the end of rows, or true for a row.
  for (;;) {
    auto row = st->step();
    ASSERT_TRUE(row);
    if (!*row) break;
    ids.push_back(*st->text(0));
    // page_num runs 1, 2, 3 in row order while every row names the same stored file.
    EXPECT_EQ(*st->i64(1), static_cast<int64_t>(ids.size()));
    EXPECT_EQ(*st->text(2), "3_Материалы/_Входящие/DOC-000001_page_01.pdf");
    EXPECT_EQ(*st->i64(3), 1);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"DOC-000001-p01", "DOC-000001-p02", "DOC-000001-p03"}));
  EXPECT_EQ(scalar("SELECT stored_path FROM document_pages WHERE document_id = 'DOC-000003'"),
            "3_Материалы/_Входящие/DOC-000003_page_01.bin");
  EXPECT_EQ(scalar("SELECT is_pdf FROM document_pages WHERE document_id = 'DOC-000003'"), "0");
  // The .pdf without a header is still marked as a PDF: the flag follows the name, not the
  // content.
  EXPECT_EQ(scalar("SELECT is_pdf FROM document_pages WHERE document_id = 'DOC-000004'"), "1");
}

TEST_F(Import, FailureOnThirdFileKeepsTheFirstTwoAndStopsWithoutDoneOrExport) {
  std::vector<fs::path> files;
  for (int i = 0; i < 5; ++i) files.push_back(source("f" + std::to_string(i) + ".png", kPngBytes));
  settle();
  events.clear();
  common::fs::FaultyFileSystem faulty;
  // The third copy fails; with each_file the group for that file is already made when it does.
  faulty.fail_nth(common::fs::Op::Copy, 3);
  common::fs::ScopedFileSystem scoped(faulty);
  json paths = json::array();
  for (const auto& f : files) paths.push_back(f.string());
  auto text = error("import_files", json{{"sectionId", "1_Схемы"}, {"filePaths", paths}, {"intent", "each_file"}});
  EXPECT_NE(text.find("(os error 5)"), std::string::npos) << text;
  // Earlier files are not undone: the two copied documents remain.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents"), "2");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM groups WHERE section_id = '1_Схемы'"), "3");  // the failing file's group stays
  ASSERT_EQ(events.size(), 3u);
  // Events stop at the failing file, no "done" is sent, and settle below shows no export.
  EXPECT_EQ(events.back().payload, R"({"current":2,"status":"copying","total":5})");
  EXPECT_EQ(settle(), 0);
}

TEST_F(Import, UnknownSectionIsRefusedByTheDatabase) {
  settle();
  auto text = error(
      "import_files",
      json{{"sectionId", "9_Нет"}, {"filePaths", {source("a.png", kPngBytes).string()}}, {"intent", "one_group"}});
  // The unknown section reaches the database and comes back as SQLite's foreign key error; nothing
  // is exported.
  EXPECT_EQ(text, "FOREIGN KEY constraint failed");
  EXPECT_EQ(settle(), 0);
}

TEST_F(Import, ArgumentErrors) {
  EXPECT_EQ(error("import_files", json{{"sectionId", "1_Схемы"}, {"filePaths", json::array()}, {"intent", "all"}}),
            "invalid args `intent` for command `import_files`: unknown variant `all`, expected one of `one_group`, "
            "`each_file`, `inbox`");
}

// The same import through the driver process: events are lines before the answer.
TEST(ImportDriver, EventsThenAnswer) {
  testsupport::TempDir d;
  testsupport::write_file(d / "a.png", kPngBytes);
  testsupport::write_file(d / "b.pdf", pdf_of(2));
  json call = {{"cmd", "import_files"},
               {"args",
                {{"sectionId", "3_Материалы"},
                 {"filePaths", {(d / "a.png").string(), (d / "b.pdf").string()}},
                 {"intent", "one_group"}}}};
  // The whole call is one JSON line on the driver's standard input.
  auto run = drivertest::run_driver({"--project", (d / "p").string()}, call.dump() + "\n");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines;
  // Other output lines are dropped; the last four kept lines must be the three progress events
  // followed by the answer.
  for (const auto& l : run.lines)
    if (l.find("batch-progress") != std::string::npos || l.find("\"ok\"") != std::string::npos) lines.push_back(l);
  ASSERT_GE(lines.size(), 4u);
  const size_t n = lines.size();
  EXPECT_EQ(lines[n - 4], R"({"event":"batch-progress","payload":{"current":0,"status":"copying","total":2}})");
  EXPECT_EQ(lines[n - 3], R"({"event":"batch-progress","payload":{"current":1,"status":"copying","total":2}})");
  EXPECT_EQ(lines[n - 2], R"({"event":"batch-progress","payload":{"current":2,"status":"done","total":2}})");
  auto answer = json::parse(lines[n - 1]);
  ASSERT_TRUE(answer["ok"].get<bool>()) << lines[n - 1];
  ASSERT_EQ(answer["value"].size(), 2u);
  EXPECT_EQ(answer["value"][1]["page_count"], 2);
  // one_group puts the image and the two-page PDF in one group.
  EXPECT_EQ(answer["value"][0]["group_id"], answer["value"][1]["group_id"]);
}

}  // namespace
