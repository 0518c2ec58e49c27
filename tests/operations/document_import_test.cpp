// What an import leaves in the store beyond its documents: positions that count on from the
// group's last document across imports and intents, the connection's own flushing settings back
// in force after the import, whether it succeeded or failed, and file faults that reach every step.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fs.hpp"
#include "core/operations/document_import.hpp"
#include "tests/catalogue/groups_fixture.hpp"

namespace groups_test {
namespace {

const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p');

class DocumentImport : public GroupsTest {
 protected:
  testsupport::TempDir outside;
  std::vector<std::string> progress;

  std::string source(const std::string& name, const std::string& bytes = kPngBytes) {
    testsupport::write_file(outside / name, bytes);
    return (outside / name).string();
  }

  common::Result<std::vector<records::Document>> run(const std::string& section, const std::vector<std::string>& paths,
                                                     records::UploadIntent intent = records::UploadIntent::Inbox) {
    return operations::import_files(
        conn(), root(), section, paths, intent, [&](uint64_t current, uint64_t total, std::string_view status) {
          progress.push_back(std::to_string(current) + "/" + std::to_string(total) + " " + std::string(status));
        });
  }

  std::vector<records::Document> imported(const std::string& section, const std::vector<std::string>& paths,
                                          records::UploadIntent intent = records::UploadIntent::Inbox) {
    auto done = run(section, paths, intent);
    EXPECT_TRUE(done) << done.error();
    return done ? *done : std::vector<records::Document>{};
  }

  std::string scalar(const std::string& query) {
    auto value = common::sql::Statement::prepare(conn(), query);
    EXPECT_TRUE(value && *value->step());
    if (value->column_type(0) == common::sql::Type::Integer) return std::to_string(*value->i64(0));
    return *value->text(0);
  }

  std::vector<int64_t> settings() {
    std::vector<int64_t> values;
    for (const char* pragma : {"PRAGMA synchronous", "PRAGMA wal_autocheckpoint"}) {
      auto st = common::sql::Statement::prepare(conn(), pragma);
      EXPECT_TRUE(st && *st->step());
      values.push_back(*st->i64(0));
    }
    return values;
  }
};

TEST_F(DocumentImport, PositionsCountOnFromTheGroupsLastDocument) {
  std::vector<std::string> first, second;
  for (int i = 0; i < 3; ++i) first.push_back(source("a" + std::to_string(i) + ".png"));
  for (int i = 0; i < 4; ++i) second.push_back(source("b" + std::to_string(i) + ".png"));
  auto one = imported("2_Протоколы", first);
  auto two = imported("2_Протоколы", second);
  ASSERT_EQ(one.size(), 3u);
  ASSERT_EQ(two.size(), 4u);
  std::vector<int> positions;
  for (const auto& d : one) positions.push_back(d.sort_order);
  for (const auto& d : two) positions.push_back(d.sort_order);
  EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(scalar("SELECT group_concat(sort_order, ',') FROM (SELECT sort_order FROM documents ORDER BY id)"),
            "0,1,2,3,4,5,6");

  // A document moved to the far end of the group is counted on from.
  sql("UPDATE documents SET sort_order = 40 WHERE id = '" + two[1].id + "'");
  auto three = imported("2_Протоколы", {first[0], first[1]});
  ASSERT_EQ(three.size(), 2u);
  EXPECT_EQ(three[0].sort_order, 41);
  EXPECT_EQ(three[1].sort_order, 42);

  // Each file's own group starts at 0; one group for all counts 0, 1, 2.
  for (const auto& d : imported("1_Схемы", first, records::UploadIntent::EachFile)) EXPECT_EQ(d.sort_order, 0);
  auto together = imported("1_Схемы", first, records::UploadIntent::OneGroup);
  ASSERT_EQ(together.size(), 3u);
  for (size_t i = 0; i < together.size(); ++i) EXPECT_EQ(together[i].sort_order, static_cast<int>(i));
}

TEST_F(DocumentImport, FlushingSettingsReturnAfterSuccessAndFailure) {
  const auto before = settings();
  EXPECT_EQ(before, (std::vector<int64_t>{2, 1000}));

  imported("3_Материалы", {source("a.png"), source("b.png")});
  EXPECT_EQ(settings(), before);

  common::fs::FaultyFileSystem faulty;
  faulty.fail_nth(common::fs::Op::Copy, 2);
  {
    common::fs::ScopedFileSystem scoped(faulty);
    auto failed = run("3_Материалы", {source("c.png"), source("d.png")});
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("(os error 5)"), std::string::npos) << failed.error();
  }
  EXPECT_EQ(settings(), before);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents"), "3");
}

// The file's kind is read from its head through the file-system seam, so a read fault stops the
// import there: the file before it stays imported, nothing of the failing file is copied or saved.
TEST_F(DocumentImport, AReadFaultOnAFilesHeadStopsTheImportThere) {
  const std::vector<std::string> files = {source("a.png"), source("b.png"), source("c.png")};
  common::fs::FaultyFileSystem faulty;
  faulty.fail_nth(common::fs::Op::Read, 2);
  {
    common::fs::ScopedFileSystem scoped(faulty);
    auto failed = run("2_Протоколы", files);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Input/output error (os error 5)");
  }
  EXPECT_EQ(progress, (std::vector<std::string>{"0/3 copying", "1/3 copying"}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM documents"), "1");
  EXPECT_EQ(faulty.calls(common::fs::Op::Copy), 1);
}

// Fails the flush of the copy whose name holds `doomed`, as a disk failing under it would.
class FailingFlush : public common::fs::FileSystem {
 public:
  explicit FailingFlush(std::string doomed) : doomed_(std::move(doomed)) {}
  common::Status sync_file(const common::fs::Path& file) override {
    if (file.filename().native().find(doomed_) != std::string::npos) return common::fail("Input/output error");
    return FileSystem::sync_file(file);
  }

 private:
  std::string doomed_;
};

// A file that fails part-way through an import, after its copy was made (its rows cannot be
// written, or its copy cannot be flushed, and copies that cannot be flushed are never named by
// committed rows): the import stops there, that file is taken back with every file after it (rows
// and copies), and the files before it stay.
TEST_F(DocumentImport, AFileFailingAfterItsCopyIsTakenBackAndTheFilesBeforeItStay) {
  imported("1_Схемы", {source("first.png")});

  const std::vector<std::string> files = {source("a.png"), source("b.png"), source("c.png")};
  enum class Fault { Rows, Flush };
  struct Case {
    const char* section;
    int failing;  // 1-based, of the three files
    Fault fault;
  };
  const Case cases[] = {
      {"2_Протоколы", 1, Fault::Flush}, {"3_Материалы", 2, Fault::Flush}, {"4_Рабочая документация", 3, Fault::Flush},
      {"2_Протоколы", 2, Fault::Rows},  {"3_Материалы", 3, Fault::Rows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " " + std::to_string(c.failing));
    const int before = std::stoi(scalar("SELECT COUNT(*) FROM documents"));
    const std::vector<std::string> there_before = entries(std::string(c.section) + "/_Входящие");
    char doomed[16];
    std::snprintf(doomed, sizeof doomed, "DOC-%06d", before + c.failing);
    FailingFlush failing(c.fault == Fault::Flush ? doomed : "none");
    if (c.fault == Fault::Rows)
      sql(std::string("CREATE TRIGGER doomed BEFORE INSERT ON document_pages WHEN NEW.document_id = '") + doomed +
          "' BEGIN SELECT RAISE(ABORT, 'boom'); END");
    {
      common::fs::ScopedFileSystem scoped(failing);
      auto failed = run(c.section, files);
      ASSERT_FALSE(failed);
      EXPECT_NE(failed.error().find(c.fault == Fault::Flush ? "Input/output error" : "boom"), std::string::npos)
          << failed.error();
    }
    if (c.fault == Fault::Rows) sql("DROP TRIGGER doomed");
    EXPECT_EQ(std::stoi(scalar("SELECT COUNT(*) FROM documents")), before + c.failing - 1);
    // The incoming folder holds what it held and the copies the kept rows name, nothing else.
    std::vector<std::string> expected = there_before;
    for (int n = 1; n < c.failing; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "DOC-%06d_page_01.png", before + n);
      expected.push_back(name);
      EXPECT_EQ(scalar(std::string("SELECT stored_path FROM document_pages WHERE document_id = '") +
                       std::string(name, 10) + "'"),
                std::string(c.section) + "/_Входящие/" + name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(std::string(c.section) + "/_Входящие"), expected);
  }
}

// A received project can hold links in the incoming folder named like the next copies: a link that
// names nothing counts as a taken name, so the import neither writes through it nor replaces it.
TEST_F(DocumentImport, LinksNamedLikeTheNextCopiesAreSkipped) {
  const auto incoming = root() / "2_Протоколы" / "_Входящие";
  std::filesystem::create_directories(incoming);
  std::vector<std::filesystem::path> links;
  for (int n = 1; n <= 3; ++n) {
    const std::string id = "DOC-00000" + std::to_string(n);
    links.push_back(incoming / (id + "_page_01.png"));
    std::filesystem::create_symlink(outside / (id + "-target"), links.back());
  }
  auto docs = imported("2_Протоколы", {source("a.png"), source("b.png"), source("c.png")});
  ASSERT_EQ(docs.size(), 3u);
  for (int n = 1; n <= 3; ++n)
    EXPECT_FALSE(std::filesystem::exists(outside / ("DOC-00000" + std::to_string(n) + "-target")));
  for (const auto& link : links) EXPECT_TRUE(std::filesystem::is_symlink(link)) << link;
  for (const auto& d : docs) {
    const auto stored = scalar("SELECT stored_path FROM document_pages WHERE document_id = '" + d.id + "'");
    EXPECT_EQ(stored, "2_Протоколы/_Входящие/" + d.id + "_page_01_1.png");
    EXPECT_EQ(testsupport::read_file(root() / stored), kPngBytes);
  }
}

// Another program on the project may delete or rename the holding group between two files of an
// import: the next file goes into the holding group as it is found then, made again if need be.
TEST_F(DocumentImport, TheHoldingGroupIsFoundAgainForEachFile) {
  for (const std::string change :
       {"DELETE FROM groups WHERE id = '{}'", "UPDATE groups SET name = 'Другое' WHERE id = '{}'"}) {
    SCOPED_TRACE(change);
    const std::string section = "2_Протоколы";
    std::vector<std::string> files = {source("x1.png"), source("x2.png")};
    auto done = operations::import_files(conn(), root(), section, files, records::UploadIntent::Inbox,
                                         [&](uint64_t current, uint64_t, std::string_view status) {
                                           if (current != 1 || status != "copying") return;
                                           const std::string first =
                                               scalar("SELECT group_id FROM documents ORDER BY rowid DESC LIMIT 1");
                                           std::string statement = change;
                                           statement.replace(statement.find("{}"), 2, first);
                                           sql(statement);
                                         });
    ASSERT_TRUE(done) << done.error();
    ASSERT_EQ(done->size(), 2u);
    const std::string second = *(*done)[1].group_id;
    EXPECT_EQ(scalar("SELECT name FROM groups WHERE id = '" + second + "'"), "Неразобранные");
    EXPECT_EQ(scalar("SELECT count(*) FROM documents WHERE group_id = '" + second + "'"), "1");
  }
}

TEST_F(DocumentImport, PageRowsOfAnImportedFile) {
  auto pages = operations::imported_page_rows("DOC-000007", 3, "скан.pdf", "1_Схемы/_Входящие/DOC-000007_page_01.pdf",
                                              true, 4096);
  ASSERT_EQ(pages.size(), 3u);
  for (int32_t n = 1; n <= 3; ++n) {
    const auto& p = pages[static_cast<size_t>(n - 1)];
    EXPECT_EQ(p.id, catalogue::make_page_id("DOC-000007", n));
    EXPECT_EQ(p.document_id, "DOC-000007");
    EXPECT_EQ(p.page_num, n);
    EXPECT_EQ(p.filename, "скан.pdf");
    EXPECT_EQ(p.stored_path, "1_Схемы/_Входящие/DOC-000007_page_01.pdf");
    EXPECT_TRUE(p.is_pdf);
    EXPECT_EQ(p.file_size, 4096);
  }
}

}  // namespace
}  // namespace groups_test
