// Removing a stored page file: inside the project only, the folders it leaves empty with it, never
// the project folder or anything outside it.
#include "core/project/file_removal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/fs.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::write_file;

class FileRemoval : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  fs::path root = dir / "Проект";
};

TEST_F(FileRemoval, RemovesTheFileAndTheFoldersItLeftEmpty) {
  write_file(root / "3_Материалы/M001/a.png", "a");
  write_file(root / "3_Материалы/keep.txt", "k");
  ASSERT_TRUE(project::remove_stored_file(root, "3_Материалы/M001/a.png"));
  EXPECT_FALSE(fs::exists(root / "3_Материалы/M001"));
  EXPECT_TRUE(fs::exists(root / "3_Материалы/keep.txt"));

  // The last file of the project goes; the project folder stays.
  write_file(root / "only.png", "o");
  fs::remove_all(root / "3_Материалы");
  ASSERT_TRUE(project::remove_stored_file(root, "only.png"));
  EXPECT_FALSE(fs::exists(root / "only.png"));
  EXPECT_TRUE(fs::is_directory(root));
}

TEST_F(FileRemoval, NothingOutsideTheProjectAndNeverTheProjectFolder) {
  write_file(dir / "outside.png", "o");
  write_file(dir / "Проект2/x.png", "x");  // shares the project folder's name as a prefix
  write_file(root / "inner/keep.png", "k");
  for (const std::string& stored :
       {(dir / "outside.png").string(), std::string("../outside.png"), std::string("../Проект2/x.png"), std::string(""),
        std::string("."), std::string("inner/.."), root.string(), std::string("missing.png")})
    EXPECT_TRUE(project::remove_stored_file(root, stored)) << stored;
  EXPECT_TRUE(fs::exists(dir / "outside.png"));
  EXPECT_TRUE(fs::exists(dir / "Проект2/x.png"));
  EXPECT_TRUE(fs::exists(root / "inner/keep.png"));
}

// A received project whose supply folder is a link leading out of it: nothing there is removed.
TEST_F(FileRemoval, NothingThroughALinkThatLeadsOut) {
  write_file(dir / "outside/a.png", "o");
  fs::create_directories(root / "3_Материалы");
  fs::create_directory_symlink(dir / "outside", root / "3_Материалы/M001");
  ASSERT_TRUE(project::remove_stored_file(root, "3_Материалы/M001/a.png"));
  EXPECT_EQ(testsupport::read_file(dir / "outside/a.png"), "o");
  EXPECT_TRUE(fs::is_symlink(root / "3_Материалы/M001"));
}

TEST_F(FileRemoval, AFailedRemovalIsTheSystemsText) {
  write_file(root / "a/b.png", "b");
  common::fs::FaultyFileSystem faulty;
  faulty.fail_nth(common::fs::Op::Remove, 1);
  common::fs::ScopedFileSystem scoped(faulty);
  auto removed = project::remove_stored_file(root, "a/b.png");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), "Input/output error (os error 5)");
  EXPECT_TRUE(fs::exists(root / "a/b.png"));
}

}  // namespace
