// Document commands through the program's command table: lists, changes with their exports, pages
// of a single-row PDF, deleting a document's files safely, and the memory a large listing takes.
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/fs.hpp"
#include "tests/app/catalogue_fixture.hpp"
#include "tests/support/pdf_builder.hpp"

namespace {

using namespace cattest;

// Builds a PDF of `pages` coloured pages with the test builder and returns its raw bytes; the
// page-listing tests write these bytes as scan files whose page count must be found.
std::string pdf_of(int pages) {
  testpdf::Builder b;
  testpdf::colour_pages(b, pages);
  return b.build().bytes;
}

using Documents = Catalogue;

// A Commands object built here has no project open. Each catalogue command in the list must refuse
// with "DB not initialized", and delete_document must refuse with "Project not initialized". The
// worker counts every export job it is handed, and after wait_idle that count must still be zero,
// so no refused command queues an export.
TEST_F(Documents, WithoutProjectEveryCommandRefusesAndNoneExports) {
  // Each job handed to this worker only increments the fixture's exports_run counter.
  app::ExportWorker idle{[this](const app::ExportJob&) { ++exports_run; }};
  // The first argument is a callback taking two strings that does nothing.
  app::Commands fresh{[](const std::string&, const std::string&) {}, idle};
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"list_sections", "{}"},
      {"list_documents", R"({"groupId":"g"})"},
      {"list_pending_documents", "{}"},
      {"search_documents", R"({"query":"x"})"},
      {"verify_document", R"({"docId":"d"})"},
      {"update_document_fields",
       R"({"doc":{"id":"d","status":"pending","page_count":1,"sort_order":0,"created_at":"","updated_at":""}})"},
      {"get_document_pages", R"({"docId":"d"})"},
      {"set_page_rotation", R"({"pageId":"p","rotation":90})"},
  };
  for (const auto& [name, args] : calls) {
    // The reply starts as a failure with placeholder text. If invoke never calls back, the error
    // stays "none" and the check of the refusal text below fails.
    app::Reply reply = common::fail("none");
    fresh.invoke(name, args, [&](app::Reply r) { reply = std::move(r); });
    EXPECT_FALSE(reply) << name;
    // error() is read only when the reply is a failure.
    if (!reply) {
      EXPECT_EQ(reply.error(), "DB not initialized") << name;
    }
  }
  app::Reply reply = common::fail("none");
  // delete_document is checked on its own because its refusal text differs from the other
  // commands'.
  fresh.invoke("delete_document", R"({"docId":"d"})", [&](app::Reply r) { reply = std::move(r); });
  EXPECT_EQ(reply.error(), "Project not initialized");
  // Any job the calls may have queued gets to run before the count is read.
  fresh.wait_idle();
  EXPECT_EQ(exports_run.load(), 0);
}

// Sections come in their fixed order of four. Documents are listed by sort_order, not by id or
// insertion order. The pending listing leaves out verified documents. Search trims its query, and
// a query of spaces finds nothing.
TEST_F(Documents, ListsInStoreOrder) {
  auto sections = ok("list_sections");
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_EQ(sections[0]["id"], "1_Схемы");
  EXPECT_EQ(sections[3]["id"], "4_Рабочая документация");

  add_group(*this, "S-000001", "1_Схемы", "Г", false);
  add_document(*this, "DOC-000002", "S-000001", {});
  add_document(*this, "DOC-000001", "S-000001", {});
  // DOC-000002 is added first but given sort_order 0, and DOC-000001 gets 1, so list order follows
  // sort_order. DOC-000002 also becomes verified, leaving only DOC-000001 pending. Its doc_number
  // is what the search below finds.
  exec(
      "UPDATE documents SET sort_order = 1 WHERE id = 'DOC-000001'; UPDATE documents SET sort_order = 0, "
      "doc_number = 'Паспорт 77', status = 'verified' WHERE id = 'DOC-000002'");
  auto listed = ok("list_documents", json{{"groupId", "S-000001"}});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], "DOC-000002");
  auto pending = ok("list_pending_documents");
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0]["id"], "DOC-000001");
  // A query of only spaces answers an empty array rather than every document.
  EXPECT_EQ(ok("search_documents", json{{"query", "  "}}), json::array());
  // The surrounding spaces are trimmed, and lowercase "паспорт" still matches the stored "Паспорт
  // 77".
  auto found = ok("search_documents", json{{"query", " паспорт "}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["id"], "DOC-000002");
  // The reading commands leave settle() at 0, whereas each change in the next tests makes it 1.
  EXPECT_EQ(settle(), 0);
}

// Returns the process's minor page faults so far, read with getrusage. The difference across a
// loop counts the pages first touched during it.
long minor_page_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// A group's answer of megabytes, asked for again and again as the window does: after the first
// calls its memory is the process's own, not given back to the system and faulted in afresh at
// every call (a third of the listing's time).
TEST_F(Documents, ListingALargeGroupAgainFaultsInNoFreshMemory) {
  add_group(*this, "M-000001", "3_Материалы", "Поставка", false);
  // 3,000 documents, every other one with a recognition result of about a kilobyte.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO documents (id, group_id, doc_type, manufacturer, status, page_count, original_name, created_at, "
      "updated_at, sort_order, ocr_raw, ocr_confidence) "
      "SELECT printf('DOC-%06d', i), 'M-000001', 'Паспорт качества', 'ООО «БетонСтрой»', 'pending', 1, "
      "printf('Скан_%06d.pdf', i), '2025-03-12 10:00:00', '2025-03-12 10:00:00', i, "
      "CASE WHEN i % 2 THEN '{\"material_name\":\"' || replace(hex(zeroblob(240)), '00', 'Бе') || '\"}' END, "
      "CASE WHEN i % 2 THEN 0.87 END FROM n");
  const json args{{"groupId", "M-000001"}};
  std::size_t answer_bytes = 0;
  // Three warm-up calls let the buffers grow to full size before anything is measured.
  // answer_bytes keeps the size of the last answer.
  for (int warm = 0; warm < 3; ++warm) {
    auto reply = call("list_documents", args);
    ASSERT_TRUE(reply) << reply.error();
    answer_bytes = reply->size();
  }
  // 2 << 20 is 2,097,152 bytes, or 512 pages of 4096 bytes. At that size the limit below would be
  // 64 faults per call.
  ASSERT_GT(answer_bytes, std::size_t{2} << 20);

  constexpr int kCalls = 10;
  const long before = minor_page_faults();
  for (int i = 0; i < kCalls; ++i) ASSERT_TRUE(call("list_documents", args));
  // This is the average over ten calls, rounded down by integer division.
  const long per_call = (minor_page_faults() - before) / kCalls;
  // The answer's own pages number answer_bytes / 4096; an eighth of that is room for anything else.
  EXPECT_LT(per_call, static_cast<long>(answer_bytes / 4096 / 8)) << answer_bytes << " bytes answered";
}

// Each change answers null and queues one export, which settle() reports. The exception is
// set_page_rotation, which queues none. A failing store call still exports for
// update_document_fields but not for verify_document.
TEST_F(Documents, ChangesAndTheirExports) {
  add_document(*this, "DOC-000001", "", {{"a.png"}});
  // Draining the queue here means later settle() counts cover only the calls below.
  settle();

  EXPECT_EQ(ok("verify_document", json{{"docId", "DOC-000001"}}), nullptr);
  EXPECT_EQ(scalar("SELECT status FROM documents WHERE id = 'DOC-000001'"), "verified");
  EXPECT_EQ(settle(), 1);
  // An unknown id also answers null, and it still counts one export.
  EXPECT_EQ(ok("verify_document", json{{"docId", "DOC-404"}}), nullptr);
  EXPECT_EQ(settle(), 1);

  // The sent page_count of 9 and the timestamps "x" and "y" are not what the row keeps.
  json doc = {{"id", "DOC-000001"}, {"doc_number", "№ 5"}, {"status", "pending"}, {"page_count", 9},
              {"sort_order", 4},    {"created_at", "x"},   {"updated_at", "y"}};
  EXPECT_EQ(ok("update_document_fields", json{{"doc", doc}}), nullptr);
  // The row keeps page_count 1 while doc_number is written. The command does not take page_count
  // from the request.
  EXPECT_EQ(scalar("SELECT doc_number || '|' || status || '|' || page_count FROM documents WHERE id = 'DOC-000001'"),
            "№ 5|pending|1");
  EXPECT_EQ(settle(), 1);

  // A rotation of 450 is stored as given, not reduced to 90.
  EXPECT_EQ(ok("set_page_rotation", json{{"pageId", "DOC-000001-p01"}, {"rotation", 450}}), nullptr);
  EXPECT_EQ(scalar("SELECT rotation FROM document_pages WHERE id = 'DOC-000001-p01'"), "450");
  EXPECT_EQ(ok("set_page_rotation", json{{"pageId", "DOC-000001-p01"}, {"rotation", nullptr}}), nullptr);
  EXPECT_EQ(scalar("SELECT rotation FROM document_pages WHERE id = 'DOC-000001-p01'"), "<null>");
  EXPECT_EQ(ok("set_page_rotation", json{{"pageId", "DOC-000001-p01"}, {"rotation", 90}}), nullptr);
  // A missing rotation key clears the value just as an explicit null does.
  EXPECT_EQ(ok("set_page_rotation", json{{"pageId", "DOC-000001-p01"}}), nullptr);
  EXPECT_EQ(scalar("SELECT rotation FROM document_pages WHERE id = 'DOC-000001-p01'"), "<null>");
  // An unknown page id still answers null.
  EXPECT_EQ(ok("set_page_rotation", json{{"pageId", "nope"}, {"rotation", 0}}), nullptr);
  // The rotation calls together leave settle() at 0.
  EXPECT_EQ(settle(), 0);

  // A failing store call: update exports all the same, verify does not.
  exec("CREATE TRIGGER boom BEFORE UPDATE ON documents BEGIN SELECT RAISE(ABORT, 'boom'); END");
  // The failure's text is the trigger's message.
  EXPECT_EQ(error("update_document_fields", json{{"doc", doc}}), "boom");
  EXPECT_EQ(settle(), 1);
  EXPECT_EQ(error("verify_document", json{{"docId", "DOC-000001"}}), "boom");
  EXPECT_EQ(settle(), 0);
}

// A document whose single page row names a five-page PDF is answered as five pages. Each page
// copies the row's rotation, file_size and created_at, and its path is made absolute under the
// project. The second round checks that the answer stays the same.
TEST_F(Documents, SingleRowPdfIsAnsweredPageByPage) {
  testsupport::write_file(root / "3_Материалы/_Входящие/scan.pdf", pdf_of(5));
  // The final argument starts the document's page_count at 1.
  add_document(*this, "DOC-000007", "", {{"3_Материалы/_Входящие/scan.pdf", true}}, 1);
  exec("UPDATE document_pages SET rotation = 90 WHERE id = 'DOC-000007-p01'");
  for (int round = 0; round < 2; ++round) {
    auto pages = ok("get_document_pages", json{{"docId", "DOC-000007"}});
    ASSERT_EQ(pages.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(pages[i]["id"], "DOC-000007-p0" + std::to_string(i + 1));
      EXPECT_EQ(pages[i]["page_num"], i + 1);
      EXPECT_EQ(pages[i]["stored_path"], (root / "3_Материалы/_Входящие/scan.pdf").string());
      EXPECT_EQ(pages[i]["file_size"], 42);
      EXPECT_EQ(pages[i]["rotation"], 90);
      EXPECT_EQ(pages[i]["created_at"], "2024-01-01 00:00:00");
    }
    EXPECT_EQ(scalar("SELECT page_count FROM documents WHERE id = 'DOC-000007'"), "5");
  }
  // The expansion writes no rows: the one stored page row is all there is.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM document_pages WHERE document_id = 'DOC-000007'"), "1");
  // updated_at is left as it was, although page_count changed.
  EXPECT_EQ(scalar("SELECT updated_at FROM documents WHERE id = 'DOC-000007'"), "2024-01-01 00:00:00");

  // Once page_count is set to 7 by hand, a listing still answers five pages and leaves the stored
  // 7 alone.
  exec("UPDATE documents SET page_count = 7 WHERE id = 'DOC-000007'");
  EXPECT_EQ(ok("get_document_pages", json{{"docId", "DOC-000007"}}).size(), 5u);
  EXPECT_EQ(scalar("SELECT page_count FROM documents WHERE id = 'DOC-000007'"), "7");
  EXPECT_EQ(settle(), 0);
}

// A twelve-page PDF expands to p01 through p12. A PDF alongside another page is answered as its
// one row. An unreadable PDF gives its single row, an absolute stored path is returned unchanged,
// and an unknown document gives an empty array.
TEST_F(Documents, PagesThatAreNotExpanded) {
  testsupport::write_file(root / "twelve.pdf", pdf_of(12));
  // This text has a PDF header but no pages.
  testsupport::write_file(root / "broken.pdf", "%PDF-1.4 nothing");
  testsupport::write_file(root / "a.png", kPngBytes);
  add_document(*this, "DOC-000001", "", {{"twelve.pdf", true}});
  add_document(*this, "DOC-000002", "", {{"twelve.pdf", true}, {"a.png"}});
  add_document(*this, "DOC-000003", "", {{"broken.pdf", true}});
  add_document(*this, "DOC-000004", "", {{"/elsewhere/a.png"}});

  auto twelve = ok("get_document_pages", json{{"docId", "DOC-000001"}});
  ASSERT_EQ(twelve.size(), 12u);
  // Page ids are padded to two digits, so page 9 is p09 and page 12 is p12.
  EXPECT_EQ(twelve[8]["id"], "DOC-000001-p09");
  EXPECT_EQ(twelve[11]["id"], "DOC-000001-p12");
  auto two = ok("get_document_pages", json{{"docId", "DOC-000002"}});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1]["stored_path"], (root / "a.png").string());
  // page_count is set to the two answered pages.
  EXPECT_EQ(scalar("SELECT page_count FROM documents WHERE id = 'DOC-000002'"), "2");
  EXPECT_EQ(ok("get_document_pages", json{{"docId", "DOC-000003"}}).size(), 1u);
  // An absolute stored path is answered as stored rather than joined to the project folder.
  EXPECT_EQ(ok("get_document_pages", json{{"docId", "DOC-000004"}})[0]["stored_path"], "/elsewhere/a.png");
  EXPECT_EQ(ok("get_document_pages", json{{"docId", "DOC-404"}}), json::array());

  // The one page left of a PDF whose other pages were cut out: that page alone.
  add_document(*this, "DOC-000005", "", {{"twelve.pdf", true}});
  // A page row numbered 4 stands for the page left of a cut PDF. It is answered alone, keeps
  // page_num 4, and sets page_count to 1.
  exec("UPDATE document_pages SET page_num = 4 WHERE document_id = 'DOC-000005'");
  auto left = ok("get_document_pages", json{{"docId", "DOC-000005"}});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["page_num"], 4);
  EXPECT_EQ(scalar("SELECT page_count FROM documents WHERE id = 'DOC-000005'"), "1");
}

// Deleting removes each named file, then each folder left empty up the tree, but never the project
// folder itself. The delete queues one export, and an unknown id queues one too.
TEST_F(Documents, DeleteRemovesFilesAndEmptiedFoldersButNeverTheProject) {
  testsupport::write_file(root / "3_Материалы/M001/a.png", kPngBytes);
  testsupport::write_file(root / "3_Материалы/M001/b.pdf", pdf_of(2));
  // With _Входящие gone, the section folder holds nothing once M001 is emptied, so it must be
  // removed as well.
  fs::remove_all(root / "3_Материалы/_Входящие");
  add_document(*this, "DOC-000001", "",
               {{"3_Материалы/M001/a.png"}, {"3_Материалы/M001/b.pdf", true}, {"3_Материалы/M001/b.pdf", true}});
  settle();
  EXPECT_EQ(ok("delete_document", json{{"docId", "DOC-000001"}}), nullptr);
  EXPECT_FALSE(fs::exists(root / "3_Материалы/M001"));
  EXPECT_FALSE(fs::exists(root / "3_Материалы"));
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM document_pages"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents"), "0");
  EXPECT_EQ(settle(), 1);
  // An unknown id deletes nothing and still answers null with an export.
  EXPECT_EQ(ok("delete_document", json{{"docId", "DOC-404"}}), nullptr);
  EXPECT_EQ(settle(), 1);
}

// Files outside the project are kept, whether the path is absolute, climbs out with "..", or sits
// in a sibling folder. A file another document still names is kept, even when that name is spelled
// differently. Deleting the last documents that name the files finally removes them.
TEST_F(Documents, DeleteKeepsFilesOutsideTheProjectAndFilesOtherDocumentsName) {
  const auto outside = dir / "outside.png";
  const auto sibling = dir / "Проект2/x.png";  // shares the project folder's name as a prefix
  testsupport::write_file(outside, kPngBytes);
  testsupport::write_file(sibling, kPngBytes);
  testsupport::write_file(root / "1_Схемы/S001/shared.png", kPngBytes);
  testsupport::write_file(root / "1_Схемы/S001/own.png", kPngBytes);
  testsupport::write_file(root / "1_Схемы/S001/written-otherwise.png", kPngBytes);
  add_document(*this, "DOC-000001", "",
               {{outside.string()},
                {"../outside.png"},
                {"../Проект2/x.png"},
                {"1_Схемы/S001/shared.png"},
                {"1_Схемы/S001/own.png"},
                {"./1_Схемы/S001/written-otherwise.png"}});
  // A page that was moved into another document still names the shared file; another names a file
  // in another form of the same path.
  add_document(*this, "DOC-000002", "", {{"1_Схемы/S001/shared.png"}});
  // Backslashes and the "./" prefix are two spellings of one file, so DOC-000003's page protects
  // the file DOC-000001 also names.
  add_document(*this, "DOC-000003", "", {{"1_Схемы\\S001\\written-otherwise.png"}});
  EXPECT_EQ(ok("delete_document", json{{"docId", "DOC-000001"}}), nullptr);
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(sibling));
  EXPECT_TRUE(fs::exists(root / "1_Схемы/S001/shared.png"));
  EXPECT_FALSE(fs::exists(root / "1_Схемы/S001/own.png"));
  EXPECT_TRUE(fs::exists(root / "1_Схемы/S001/written-otherwise.png"));
  // The shared file is left with its contents unchanged.
  EXPECT_EQ(testsupport::read_file(root / "1_Схемы/S001/shared.png"), kPngBytes);
  EXPECT_EQ(ok("delete_document", json{{"docId", "DOC-000003"}}), nullptr);
  // Once the last document naming it goes, so does the file.
  EXPECT_EQ(ok("delete_document", json{{"docId", "DOC-000002"}}), nullptr);
  // The folder is gone, so shared.png and written-otherwise.png went with the last documents
  // naming them.
  EXPECT_FALSE(fs::exists(root / "1_Схемы/S001"));
}

// A file that cannot be taken away (set aside before the rows go) leaves the document and every
// file as they were: no row is left naming a removed file.
TEST_F(Documents, DeleteStopsAtTheFirstFileThatCannotBeRemoved) {
  for (auto name : {"a.png", "b.png", "c.png"}) testsupport::write_file(root / "2_Протоколы/P001" / name, kPngBytes);
  add_document(*this, "DOC-000001", "",
               {{"2_Протоколы/P001/a.png"}, {"2_Протоколы/P001/b.png"}, {"2_Протоколы/P001/c.png"}});
  settle();
  // The second rename fails. a.png has already been set aside when b.png fails, so a.png must be
  // put back.
  common::fs::FaultyFileSystem faulty;
  faulty.fail_nth(common::fs::Op::Rename, 2);
  {
    // The faulty file system is in force only inside this block, and the checks below run against
    // the real one.
    common::fs::ScopedFileSystem scoped(faulty);
    // The answer carries the operating system's error text.
    EXPECT_EQ(error("delete_document", json{{"docId", "DOC-000001"}}), "Input/output error (os error 5)");
  }
  EXPECT_TRUE(fs::exists(root / "2_Протоколы/P001/a.png"));
  EXPECT_TRUE(fs::exists(root / "2_Протоколы/P001/b.png"));
  EXPECT_TRUE(fs::exists(root / "2_Протоколы/P001/c.png"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM document_pages WHERE document_id = 'DOC-000001'"), "3");
  // A failed delete queues no export.
  EXPECT_EQ(settle(), 0);
}

// The project opened under a relative or empty folder name: containment is still judged against
// the absolute folder, so absolute stored paths outside it are never deleted.
class RelativeRoot : public Catalogue {
 protected:
  // Catalogue's SetUp is not called here. The folder is created, and the working directory becomes
  // root so that relative project names resolve under it. Each test opens its own project.
  void SetUp() override {
    fs::create_directories(root);
    previous = fs::current_path();
    fs::current_path(root);
  }
  // Restores the working directory so later tests see the one they started with.
  void TearDown() override { fs::current_path(previous); }
  fs::path previous;
};

TEST_F(RelativeRoot, DeleteNeverReachesOutside) {
  // "" and "." name root itself, while "inner" and "./inner/" name a folder inside root.
  for (const std::string folder : {"", ".", "inner", "./inner/"}) {
    SCOPED_TRACE("root '" + folder + "'");
    auto opened = call("init_project", json{{"rootPath", folder}});
    ASSERT_TRUE(opened) << opened.error();
    // This is the absolute folder the project is expected to use, with an empty name read as ".".
    const fs::path project = fs::absolute(folder.empty() ? "." : folder).lexically_normal();
    const auto outside = dir / "outside.png";
    testsupport::write_file(outside, kPngBytes);
    testsupport::write_file(project / "1_Схемы/S001/own.png", kPngBytes);
    // root/x/keep.png lies inside the project only when the project is root itself.
    testsupport::write_file(root / "x/keep.png", kPngBytes);
    // The ids differ by the folder name's length: "" gives DOC-000000, "." gives DOC-000001,
    // "inner" gives DOC-000005 and "./inner/" gives DOC-000008.
    const std::string id = "DOC-00000" + std::to_string(folder.size());
    // The rows are written straight into the project's database file, so page paths can be
    // absolute and point anywhere.
    auto database = catalogue::open_project_database(project::database_file_path(project).string());
    ASSERT_TRUE(database);
    // clang-format off
    const std::string sql =
        "INSERT INTO documents (id, status, page_count) VALUES ('" + id + "', 'pending', 3);"
        "INSERT INTO document_pages (id, document_id, page_num, filename, stored_path) VALUES "
        "('" + id + "-p01', '" + id + "', 1, 'a', " + sql_text(outside.string()) + "),"
        "('" + id + "-p02', '" + id + "', 2, 'a', " + sql_text((root / "x/keep.png").string()) + "),"
        "('" + id + "-p03', '" + id + "', 3, 'a', '1_Схемы/S001/own.png')";
    // clang-format on
    ASSERT_TRUE(database->conn().exec(sql));
    EXPECT_EQ(ok("delete_document", json{{"docId", id}}), nullptr);
    EXPECT_TRUE(fs::exists(outside));
    // keep.png is removed when the project is root, which contains it, and kept when the project
    // is root/inner.
    EXPECT_EQ(fs::exists(root / "x/keep.png"), folder == "inner" || folder == "./inner/");
    EXPECT_FALSE(fs::exists(project / "1_Схемы/S001/own.png"));
    EXPECT_TRUE(fs::is_directory(project));
    // x is removed so the next round starts without it.
    fs::remove_all(root / "x");

    // Page paths are answered absolute, and the preview takes them back as they were answered.
    testsupport::write_file(project / "2_Протоколы/P001/p.png", kPngBytes);
    ASSERT_TRUE(
        database->conn().exec("INSERT INTO documents (id, status, page_count) VALUES ('DOC-000099', 'pending', 1);"
                              "INSERT INTO document_pages (id, document_id, page_num, filename, stored_path) VALUES "
                              "('DOC-000099-p01', 'DOC-000099', 1, 'p', '2_Протоколы/P001/p.png')"));
    // A relative stored path is answered as an absolute path under the project.
    auto pages = ok("get_document_pages", json{{"docId", "DOC-000099"}});
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]["stored_path"], (project / "2_Протоколы/P001/p.png").string());
    // read_file_preview accepts the path exactly as answered and returns a data URL that begins
    // with "data:image/png".
    EXPECT_EQ(
        ok("read_file_preview", json{{"path", pages[0]["stored_path"]}}).get<std::string>().rfind("data:image/png", 0),
        0u);
    // The row is removed so the next round can insert the same id again.
    ASSERT_TRUE(database->conn().exec("DELETE FROM documents WHERE id = 'DOC-000099'"));
  }
}

}  // namespace
