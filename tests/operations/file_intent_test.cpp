// The record of an operation's file steps, settled at the next open after its program died:
// steps appended as the operation went, folders it made, a folder it removes once committed, and
// a deleted supply's folder set aside whole.
#include "core/operations/file_intent.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <sstream>

#include "common/fs.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/operations/document_removal.hpp"
#include "tests/catalogue/groups_fixture.hpp"

namespace groups_test {
namespace {

constexpr const char* kFolder = "3_Материалы/M001";
constexpr const char* kFile = "3_Материалы/M001/DOC-000001_page_01.png";
constexpr const char* kWorking = "3_Материалы/_Входящие/_smart/SB-000001";

class FileIntentTest : public GroupsTest {
 protected:
  // An operation that made a folder and a file in it, appending each step before making it, and
  // was to remove its working folder once committed; its program dies before the record goes.
  void killed_part_way() {
    fs::create_directories(root() / kWorking);
    put_file(std::string(kWorking) + "/page.png", "working");
    operations::FileIntent intent(root());
    intent.folder(root() / kFolder);
    ASSERT_TRUE(intent.write(false));
    fs::create_directories(root() / kFolder);
    intent.made(root() / kFile, kFile);
    ASSERT_TRUE(intent.write(false));
    put_file(kFile, "page");
    intent.clear(root() / kWorking, kFile);
    ASSERT_TRUE(intent.write());
    intent.abandon();
  }
  int settle() {
    std::ostringstream diagnostics;
    const int settled = operations::settle_file_intents(conn(), root(), diagnostics);
    EXPECT_EQ(diagnostics.str(), "");
    return settled;
  }
  bool intents_left() {
    std::error_code ec;
    return !fs::is_empty(root() / "database" / "intents", ec) && !ec;
  }
};

TEST_F(FileIntentTest, StepsAppendedAsTheOperationWentAreSettledByWhetherItCommitted) {
  struct Case {
    const char* name;
    bool committed;
  };
  for (const auto& c : {Case{"not committed", false}, Case{"committed", true}}) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM document_pages; DELETE FROM documents; DELETE FROM groups");
    fs::remove_all(root() / "3_Материалы");
    killed_part_way();
    if (c.committed) {
      put_group("M-000001", kMaterials, "Поставка", false, std::string(kFolder));
      put_document("M-000001", {{"DOC-000001_page_01.png", kFile}});
    }
    EXPECT_EQ(settle(), 1);
    EXPECT_FALSE(intents_left());
    // Committed: the file and its folder stay and the working folder goes; else the reverse.
    EXPECT_EQ(fs::exists(root() / kFile), c.committed);
    EXPECT_EQ(fs::exists(root() / kFolder), c.committed);
    EXPECT_EQ(fs::exists(root() / kWorking), !c.committed);
  }
}

// A record its program was making when it was killed (before the record had its first steps and
// its own name, so before any step was done) goes at the next open; one a running program is
// making, and so holds locked, stays.
TEST_F(FileIntentTest, ARecordLeftWhileBeingMadeGoesUnlessItsProgramHoldsIt) {
  const fs::path intents = root() / "database" / "intents";
  fs::create_directories(intents);
  testsupport::write_file(intents / "1-0.intent-new", "");
  testsupport::write_file(intents / "2-0.intent-new", R"({"steps":[)");
  const int held = ::open((intents / "2-0.intent-new").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_EQ(settle(), 0);
  EXPECT_FALSE(fs::exists(intents / "1-0.intent-new"));
  EXPECT_TRUE(fs::exists(intents / "2-0.intent-new"));
  ::close(held);
  EXPECT_EQ(settle(), 0);
  EXPECT_FALSE(intents_left());
}

TEST_F(FileIntentTest, ALineCutShortAtTheEndIsLeftOutAndAFolderOutsideIsNeverCleared) {
  testsupport::TempDir outside;
  put_file("3_Материалы/M001/a.png", "a");
  put_file("3_Материалы/M001/b.png", "b");
  put_group("M-000001", kMaterials, "Поставка", false, std::string(kFolder));
  put_document("M-000001", {});
  fs::create_directories(root() / "database" / "intents");
  // The second file's step was being written when the program died: its file was never made by
  // the operation (this one is the user's), so it stays.
  // clang-format off
  testsupport::write_file(
      root() / "database" / "intents" / "1-0.intent",
      R"({"steps":[{"kind":"made","file":"3_Материалы/M001/a.png","other":"","page":"","stored":"3_Материалы/M001/a.png"}]})"
      "\n" R"({"kind":"clear","file":")" + outside.path().string() + R"(","other":"","page":"","stored":"x"})"
      "\n" R"({"kind":"made","file":"3_Материалы/M001/b.png","other":"","page":"","sto)");
  // clang-format on
  // A row names the stored path the clear step is judged by: committed.
  sql("INSERT INTO document_pages (id, document_id, page_num, filename, stored_path) "
      "VALUES ('DOC-000001-p01', 'DOC-000001', 1, 'x', 'x')");
  // The step outside is not carried out and the record is kept aside, the steps inside settled.
  std::ostringstream diagnostics;
  EXPECT_EQ(operations::settle_file_intents(conn(), root(), diagnostics), 0);
  EXPECT_EQ(diagnostics.str(), "settle_file_intents 1-0.intent: outside the project, not carried out: clear " +
                                   outside.path().string() +
                                   "\nsettle_file_intents 1-0.intent: set aside as 1-0.refused\n");
  EXPECT_TRUE(fs::exists(root() / "database" / "intents" / "1-0.refused"));
  EXPECT_FALSE(fs::exists(root() / "database" / "intents" / "1-0.intent"));
  EXPECT_FALSE(fs::exists(root() / "3_Материалы/M001/a.png"));
  EXPECT_TRUE(fs::exists(root() / "3_Материалы/M001/b.png"));
  EXPECT_TRUE(fs::exists(outside.path()));
}

// A deleted supply's folder set aside whole: put back with its files when the rows did not go,
// removed with what is left in it when they did, its removal begun or not.
TEST_F(FileIntentTest, AFolderSetAsideWholeIsPutBackOrRemovedByWhetherTheRowsWent) {
  struct Case {
    const char* name;
    bool committed;
    bool removal_begun;
  };
  const Case cases[] = {{"killed before the commit", false, false},
                        {"killed after the commit", true, false},
                        {"killed while removing the folder", true, true}};
  const std::string a = std::string(kFolder) + "/a.png", b = std::string(kFolder) + "/b.png";
  const fs::path aside = root() / "3_Материалы/M001.removed";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM document_pages; DELETE FROM documents; DELETE FROM groups");
    fs::remove_all(root() / "3_Материалы");
    put_group("M-000001", kMaterials, "Поставка", false, std::string(kFolder));
    put_file(a, "a");
    put_file(b, "b");
    const std::string doc = put_document("M-000001", {{"a.png", a}, {"b.png", b}});
    {
      operations::FileIntent intent(root());
      intent.folder_removal(root() / kFolder, aside, catalogue::make_page_id(doc, 1), a);
      ASSERT_TRUE(intent.write());
      fs::rename(root() / kFolder, aside);
      if (c.committed) sql("DELETE FROM documents");
      if (c.removal_begun) fs::remove(aside / "a.png");
      intent.abandon();
    }
    EXPECT_EQ(settle(), 1);
    EXPECT_FALSE(intents_left());
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_EQ(fs::exists(root() / kFolder), !c.committed);
    if (!c.committed) {
      EXPECT_EQ(testsupport::read_file(root() / a), "a");
      EXPECT_EQ(testsupport::read_file(root() / b), "b");
    }
  }
}

// Once the rows went, a folder set aside that cannot be removed yet is left for the next open.
TEST_F(FileIntentTest, AFolderSetAsideThatCannotBeRemovedNowGoesAtTheNextOpen) {
  put_group("M-000001", kMaterials, "Поставка", false, std::string(kFolder));
  put_file(std::string(kFolder) + "/a.png", "a");
  put_file(std::string(kFolder) + "/b.png", "b");
  put_document("M-000001", {{"a.png", std::string(kFolder) + "/a.png"}, {"b.png", std::string(kFolder) + "/b.png"}});
  common::fs::FaultyFileSystem faulty;
  faulty.fail_nth(common::fs::Op::Remove, 2);
  {
    common::fs::ScopedFileSystem scoped(faulty);
    auto deleted = operations::delete_group_with_documents(conn(), root(), "M-000001");
    EXPECT_TRUE(deleted) << deleted.error();
  }
  EXPECT_EQ(faulty.calls(common::fs::Op::Rename), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 0);
  EXPECT_FALSE(fs::exists(root() / kFolder));
  EXPECT_TRUE(fs::exists(root() / "3_Материалы/M001.removed"));
  EXPECT_TRUE(intents_left());
  EXPECT_EQ(settle(), 1);
  EXPECT_FALSE(intents_left());
  EXPECT_FALSE(fs::exists(root() / "3_Материалы/M001.removed"));
}

// A file put into a deleted group's folder while the deletion sets it aside (another program at
// that moment) does not go with it: the folder comes back and the group's files go one by one.
TEST_F(FileIntentTest, AFileThatAppearsAsTheFolderIsSetAsideStays) {
  // The real file system, except that a file appears in the folder just before it is renamed.
  struct AppearingFile : common::fs::FileSystem {
    common::Status rename_new(const common::fs::Path& from, const common::fs::Path& to) override {
      if (!appeared) testsupport::write_file(from / "чужой.png", "theirs");
      appeared = true;
      return FileSystem::rename_new(from, to);
    }
    bool appeared = false;
  } appearing;
  put_group("M-000001", kMaterials, "Поставка", false, std::string(kFolder));
  put_file(std::string(kFolder) + "/a.png", "a");
  put_file(std::string(kFolder) + "/b.png", "b");
  put_document("M-000001", {{"a.png", std::string(kFolder) + "/a.png"}, {"b.png", std::string(kFolder) + "/b.png"}});
  {
    common::fs::ScopedFileSystem scoped(appearing);
    auto deleted = operations::delete_group_with_documents(conn(), root(), "M-000001");
    EXPECT_TRUE(deleted) << deleted.error();
  }
  EXPECT_TRUE(appearing.appeared);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 0);
  EXPECT_EQ(testsupport::read_file(root() / kFolder / "чужой.png"), "theirs");
  EXPECT_FALSE(fs::exists(root() / kFolder / "a.png"));
  EXPECT_FALSE(fs::exists(root() / kFolder / "b.png"));
  EXPECT_FALSE(fs::exists(root() / "3_Материалы/M001.removed"));
  EXPECT_FALSE(intents_left());
}

}  // namespace
}  // namespace groups_test
