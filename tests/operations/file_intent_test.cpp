// The record of an operation's file steps, settled at the next open after its program died:
// steps appended as the operation went, folders it made, a folder it removes once committed, and
// a deleted supply's folder set aside whole.
#include "core/operations/file_intent.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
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

// Every entry under `dir` with its bytes (links and other entries by their kind), not following
// links: what must not change. A folder not there gives nothing.
std::vector<std::pair<std::string, std::string>> contents(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto status = it->symlink_status();
    out.emplace_back(it->path().string(), fs::is_symlink(status)        ? "(link)"
                                          : fs::is_directory(status)    ? "(folder)"
                                          : fs::is_regular_file(status) ? testsupport::read_file(it->path())
                                                                        : "(other)");
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A received project whose records' folder is a link, or lies outside it through its database
// folder: opening it reads, settles and deletes none of the records there and says so, and an
// operation refuses to write its record there (or to make the folder there) before any file step.
TEST_F(FileIntentTest, RecordsAreNeitherReadNorWrittenThroughALinkedFolder) {
  struct Case {
    const char* name;
    const char* linked;   // below the project: made a link to `watched`
    const char* watched;  // below the test folder: what must not change
    const char* record;   // below `watched`: a record there, if any
  };
  const Case cases[] = {
      {"records' folder a link out of the project", "database/intents", "outside/intents", "meeting.intent"},
      {"database folder a link out of the project", "database", "outside/database", "intents/meeting.intent"},
      {"database folder a link out, no records' folder there yet", "database", "outside/database", nullptr},
      {"records' folder a link to a folder inside", "database/intents", "project/elsewhere", "meeting.intent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const fs::path project = dir / "project";
    const fs::path watched = dir / c.watched;
    fs::create_directories(project / "database");
    fs::create_directories(watched);
    // Unreadable as a record, it would count as settled and go; a whole one would be carried out.
    if (c.record) testsupport::write_file(watched / c.record, "x");
    fs::remove_all(project / c.linked);
    fs::create_directory_symlink(watched, project / c.linked);
    const auto before = contents(dir / "outside");
    const auto before_inside = contents(project / "elsewhere");
    const std::string refusal = "Path is outside project root: " + (project / "database/intents").string();

    std::ostringstream diagnostics;
    EXPECT_EQ(operations::settle_file_intents(conn(), project, diagnostics), 0);
    EXPECT_EQ(diagnostics.str(), c.record ? "settle_file_intents: records not read: " + refusal + "\n" : "");
    EXPECT_EQ(contents(dir / "outside"), before);
    EXPECT_EQ(contents(project / "elsewhere"), before_inside);

    operations::FileIntent intent(project);
    intent.moved(project / "3_Материалы/a.png", project / "3_Материалы/b.png", "p", "s");
    auto written = intent.write();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), refusal);
    EXPECT_EQ(contents(dir / "outside"), before);
    EXPECT_EQ(contents(project / "elsewhere"), before_inside);
  }
}

// What lies in the records' folder of a received project under a record's name without being one:
// a FIFO (no writer ever comes), a link to a device that never ends or to a file outside, a sparse
// file of gigabytes. Each is set aside unread, without following a link or waiting, and said; the
// record beside it is still settled.
TEST_F(FileIntentTest, WhatIsNoRecordOfOursIsSetAsideUnread) {
  testsupport::TempDir outside;
  const fs::path intents = root() / "database" / "intents";
  // A whole record, followed it would remove a file no row names.
  const std::string made_record =
      R"({"steps":[{"kind":"made","file":"3_Материалы/kept.png","other":"","page":"","stored":"3_Материалы/kept.png"}]})";
  testsupport::write_file(outside / "real.intent", made_record);
  const std::string not_regular = "not a regular file, not read";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, not_regular},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, not_regular},
      {"a link to a whole record outside", [&](const fs::path& p) { fs::create_symlink(outside / "real.intent", p); },
       not_regular},
      {"a sparse file over the bound",
       [](const fs::path& p) {
         const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(operations::kMaxIntentRecordBytes + 1)), 0);
         ::close(fd);
       },
       fmt::format("larger than {} bytes, not read", operations::kMaxIntentRecordBytes)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(intents);
    fs::create_directories(intents);
    put_file("3_Материалы/kept.png", "kept");
    put_file("3_Материалы/stray.png", "made by the operation");
    const fs::path odd = intents / "a.intent";
    c.make(odd);
    testsupport::write_file(
        intents / "b.intent",
        R"({"steps":[{"kind":"made","file":"3_Материалы/stray.png","other":"","page":"","stored":"3_Материалы/stray.png"}]})");

    std::ostringstream diagnostics;
    auto settling =
        std::async(std::launch::async, [&] { return operations::settle_file_intents(conn(), root(), diagnostics); });
    if (settling.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "settling did not return";
      // A writer lets a settling blocked on the FIFO go on, so the test ends rather than hangs.
      while (settling.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        const int fd = ::open(odd.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
    }
    EXPECT_EQ(settling.get(), 1);
    EXPECT_EQ(diagnostics.str(),
              "settle_file_intents a.intent: " + c.reason + "\nsettle_file_intents a.intent: set aside as a.refused\n");
    std::error_code ec;
    EXPECT_FALSE(fs::exists(fs::symlink_status(odd, ec)));
    EXPECT_TRUE(fs::exists(fs::symlink_status(intents / "a.refused", ec)));
    EXPECT_FALSE(fs::exists(intents / "b.intent"));
    EXPECT_FALSE(fs::exists(root() / "3_Материалы/stray.png"));
    EXPECT_TRUE(fs::exists(root() / "3_Материалы/kept.png"));
    EXPECT_EQ(testsupport::read_file(outside / "real.intent"), made_record);
  }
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
