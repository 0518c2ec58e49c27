// The file transaction: each step is in the record before it is done, a failure undoes every step
// last first, and a commit finishes what waits for it.
#include "core/operations/file_transaction.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/fs.hpp"
#include "tests/catalogue/groups_fixture.hpp"

namespace groups_test {
namespace {

constexpr const char* kSource = "3_Материалы/M001/";
constexpr const char* kWorking = "3_Материалы/_Входящие/_smart/SB-000001";

class FileTransactionTest : public GroupsTest {
 protected:
  ProjectSnapshot files_only() {
    auto s = snapshot();
    s.rows.clear();
    return s;
  }
  bool intents_left() {
    std::error_code ec;
    return !fs::is_empty(root() / "database" / "intents", ec) && !ec;
  }
  std::string at(const std::string& stored) { return (root() / stored).native(); }
};

// Runs the same steps twice. In the failed round every step must be undone so that the files match
// the starting snapshot. In the committed round every step must stay, and the work left for after
// the commit must be finished.
TEST_F(FileTransactionTest, AFailureUndoesEveryStepAndACommitFinishesThem) {
  for (const bool commits : {false, true}) {
    SCOPED_TRACE(commits ? "committed" : "failed");
    // Each round starts from a fresh tree so the failed round does not see files the committed
    // round left behind.
    fs::remove_all(root() / "3_Материалы");
    put_file(std::string(kSource) + "copied.png", "copied");
    put_file(std::string(kSource) + "moved.png", "moved");
    put_file(std::string(kSource) + "removed.png", "removed");
    // taken.png exists before the run, so copy_new onto its name must refuse, and the undo must
    // not remove it.
    put_file(std::string(kSource) + "taken.png", "someone else's");
    // The working folder exists before the run. The failed round expects it kept, because it is
    // part of the snapshot, and the committed round expects it gone.
    put_file(std::string(kWorking) + "/page.png", "working");
    // Rows are cleared from this snapshot, so the comparison after the failed round covers files
    // only.
    const auto before = files_only();

    const std::string folder = "3_Материалы/M009/листы";
    // One page move: the document id, the absolute source and target paths, and the target as
    // stored relative text.
    const std::vector<project::PageMove> plan{
        {"DOC-000001-p01", at(std::string(kSource) + "moved.png"), at(folder + "/moved.png"), folder + "/moved.png"}};
    operations::FileTransaction files(root());
    auto done = files.run(conn(), [&]() -> common::Status {
      // make_folders creates both M009 and its subfolder. After the failed round the check for
      // M009 shows that the undo removes every folder it made, not only the last one.
      if (auto made = files.make_folders(root() / folder); !made) return made;
      auto copied = files.copy_new(root() / kSource / "copied.png", root() / folder / "a.png", folder + "/a.png");
      // copy_new gives an outcome that is false on error and holds false when the target name is
      // taken. A fresh name must yield true here.
      if (!copied || !*copied) return common::fail("copy_new");
      // A name already taken is left alone, and not removed by the undo either.
      auto refused = files.copy_new(root() / kSource / "copied.png", root() / kSource / "taken.png", "x");
      // The taken name must come back as a success holding false. The final check on taken.png
      // shows its content survives both the refusal and the commit.
      if (!refused || *refused) return common::fail("copy_new over a taken name");
      if (auto c = files.copy(root() / kSource / "copied.png", root() / folder / "b.png", folder + "/b.png"); !c)
        return c;
      if (auto m = files.move(plan); !m) return m;
      // The file is renamed aside rather than deleted. After the commit neither the original nor
      // the aside name remains, while the failed round puts the original back.
      if (auto r = files.remove_aside(root() / kSource / "removed.png", root() / kSource / "removed.png.removed",
                                      std::string(kSource) + "removed.png");
          !r)
        return r;
      // The working folder is only marked here. The failed round keeps it and the committed round
      // removes it, so its removal happens after the commit.
      files.clear_once_committed(root() / kWorking, folder + "/a.png");
      // Failing after every step has happened makes the undo walk all of them, last first.
      if (!commits) return common::fail("boom");
      return {};
    });
    EXPECT_EQ(static_cast<bool>(done), commits);
    // In both outcomes no record is left in the intents folder once run returns.
    EXPECT_FALSE(intents_left());
    if (!commits) {
      EXPECT_EQ(files_only(), before);
      EXPECT_FALSE(fs::exists(root() / "3_Материалы/M009"));
      continue;
    }
    EXPECT_TRUE(file_has(folder + "/a.png", "copied"));
    EXPECT_TRUE(file_has(folder + "/b.png", "copied"));
    EXPECT_TRUE(file_has(folder + "/moved.png", "moved"));
    EXPECT_TRUE(file_has(std::string(kSource) + "taken.png", "someone else's"));
    EXPECT_FALSE(fs::exists(root() / kSource / "moved.png"));
    EXPECT_FALSE(fs::exists(root() / kSource / "removed.png"));
    EXPECT_FALSE(fs::exists(root() / kSource / "removed.png.removed"));
    EXPECT_FALSE(fs::exists(root() / kWorking));
  }
}

// Reads the operation's record at every change the seam is asked for: the change's target must
// be named in it already.
class RecordReader : public common::fs::FileSystem {
 public:
  // intents_ points to the folder whose files hold the operation's record.
  explicit RecordReader(fs::path root) : root_(root), intents_(root / "database" / "intents") {}
  // Each override checks its target against the record first, then does the real change through
  // the base class.
  common::Status create_dirs(const common::fs::Path& dir) override {
    check(dir);
    return FileSystem::create_dirs(dir);
  }
  common::Status copy_file(const common::fs::Path& from, const common::fs::Path& to) override {
    check(to);
    return FileSystem::copy_file(from, to);
  }
  common::Status rename(const common::fs::Path& from, const common::fs::Path& to) override {
    check(to);
    return FileSystem::rename(from, to);
  }
  common::Status rename_new(const common::fs::Path& from, const common::fs::Path& to) override {
    check(to);
    return FileSystem::rename_new(from, to);
  }
  // The target of an at-variant is rebuilt as a path from the open folder and the name, so it can
  // be compared like the others.
  common::Status rename_at(const common::fs::OpenFolder& from_dir, std::string_view from,
                           const common::fs::OpenFolder& to_dir, std::string_view to) override {
    check(to_dir.file(to));
    return FileSystem::rename_at(from_dir, from, to_dir, to);
  }
  common::Status rename_new_at(const common::fs::OpenFolder& from_dir, std::string_view from,
                               const common::fs::OpenFolder& to_dir, std::string_view to) override {
    check(to_dir.file(to));
    return FileSystem::rename_new_at(from_dir, from, to_dir, to);
  }
  // Targets, as text relative to the root, that no record named at the moment of their change. The
  // test expects none.
  std::vector<std::string> unrecorded;
  // Counts every change checked, whether recorded or not.
  int checked = 0;

 private:
  // Concatenates every file in the intents folder. If the folder is missing, ec stops the loop,
  // the record stays empty, and the target is reported as unrecorded.
  void check(const fs::path& target) {
    ++checked;
    std::string record;
    std::error_code ec;
    for (fs::directory_iterator it(intents_, ec), end; !ec && it != end; it.increment(ec)) {
      std::ifstream in(it->path());
      record += std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The record names files below the project's root by their relative text.
    const std::string text = target.lexically_relative(root_).generic_string();
    // The quotes make the match exact. For example, "3_Materials/M002/sub" must not count as found
    // merely because "3_Materials/M002/sub/a.png" is recorded.
    if (record.find("\"" + text + "\"") == std::string::npos) unrecorded.push_back(text);
  }
  fs::path root_;
  fs::path intents_;
};

TEST_F(FileTransactionTest, EachStepIsInTheRecordBeforeItIsDone) {
  using Flush = operations::FileTransaction::RecordFlush;
  // Whatever the flush setting, each target must be readable in the record before its change.
  for (const auto flush : {Flush::EachWrite, Flush::BeforeCommit, Flush::Never}) {
    SCOPED_TRACE(static_cast<int>(flush));
    fs::remove_all(root() / "3_Materials");
    put_file("3_Materials/M001/a.png", "a");
    put_file("3_Materials/M001/b.png", "b");
    const std::vector<project::PageMove> plan{
        {"DOC-000001-p01", at("3_Materials/M001/b.png"), at("3_Materials/M002/b.png"), "3_Materials/M002/b.png"}};
    RecordReader reader(root());
    // Puts reader in place as the file system for this scope, so every change the transaction
    // makes can be checked.
    common::fs::ScopedFileSystem scoped(reader);
    operations::FileTransaction files(root(), flush);
    auto done = files.run(conn(), [&]() -> common::Status {
      if (auto made = files.make_folders(root() / "3_Materials/M002/sub"); !made) return made;
      if (auto c = files.copy(root() / "3_Materials/M001/a.png", root() / "3_Materials/M002/sub/a.png", "s"); !c)
        return c;
      auto copied = files.copy_new(root() / "3_Materials/M001/a.png", root() / "3_Materials/M002/sub/c.png", "s");
      if (!copied) return common::fail(copied.error());
      if (auto m = files.move(plan); !m) return m;
      // The body fails after the move, so the move's undo is one more change that must also be
      // recorded first.
      return common::fail("undone");
    });
    EXPECT_FALSE(done);
    EXPECT_EQ(reader.checked, 5);  // mkdir, two copies, the move and its undo
    EXPECT_EQ(reader.unrecorded, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace groups_test
