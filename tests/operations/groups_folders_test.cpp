/*
 * Tests resolve_group_folder, which returns a group's folder and creates it on disk when missing.
 * A confirmed group without a folder gets the next supply folder number, and that path is written
 * both into the caller's record and into the row. An incoming group resolves to the incoming
 * folder shown, whatever path it has stored. A stored path that normalises to the project root or
 * leads out of it is refused with its text. Absolute, dotted and backslash paths that stay inside
 * are accepted. Failures of mkdir or of the row update come back as their error texts.
 */
#include <gtest/gtest.h>

#include "common/fs.hpp"
#include "core/catalogue/groups.hpp"
#include "core/operations/group_folders.hpp"
#include "tests/catalogue/groups_fixture.hpp"

namespace groups_test {
namespace {

class GroupFoldersTest : public GroupsTest {};

TEST_F(GroupFoldersTest, AConfirmedGroupWithoutFolderGetsTheNextSupplyFolder) {
  // M001 is held by a group and M002 exists only on disk, so the new group's folder must be M003.
  put_group("M-000001", kMaterials, "one", false, std::string("3_Материалы/M001"));
  fs::create_directories(root() / "3_Материалы/M002");
  put_group("M-000003", kMaterials, "new", false);
  // g is passed by reference and gains the folder path the function picks.
  auto g = group("M-000003");
  auto folder = operations::resolve_group_folder(conn(), root(), g);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, root() / "3_Материалы/M003");
  EXPECT_TRUE(fs::is_directory(*folder));
  EXPECT_EQ(g.folder_path, "3_Материалы/M003");
  EXPECT_EQ(group("M-000003").folder_path, "3_Материалы/M003");
}

TEST_F(GroupFoldersTest, AFolderDeletedOutsideIsMadeAgainUnderItsStoredPath) {
  // The path is stored, but no folder exists on disk until resolve makes it.
  put_group("M-000001", kMaterials, "one", false, std::string("3_Материалы/M002"));
  auto g = group("M-000001");
  auto folder = operations::resolve_group_folder(conn(), root(), g);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, root() / "3_Материалы/M002");
  EXPECT_TRUE(fs::is_directory(*folder));
  EXPECT_EQ(g.folder_path, "3_Материалы/M002");
  // An existing folder is returned as it is.
  auto again = operations::resolve_group_folder(conn(), root(), g);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, root() / "3_Материалы/M002");
}

TEST_F(GroupFoldersTest, IncomingGroupsUseTheirSectionsIncomingFolderMadeWhenMissing) {
  // A second section is needed, so that the incoming group belongs to a section other than
  // materials.
  sql("INSERT INTO sections VALUES ('5_Прочее', 'Прочее', 5)");
  // With the whole tree gone, both the parent folder and the incoming folder must be created.
  fs::remove_all(root() / "3_Материалы");
  // The stored path is ignored for an incoming group; the checks below expect the incoming folder
  // instead.
  put_group("X-000001", "5_Прочее", "in", true, std::string("somewhere/else"));
  auto g = group("X-000001");
  auto folder = operations::resolve_group_folder(conn(), root(), g);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, root() / "3_Материалы" / "_Входящие");
  EXPECT_TRUE(fs::is_directory(*folder));
}

TEST_F(GroupFoldersTest, AFolderPathLeadingOutOfTheProjectIsRefused) {
  // An absolute path next to the root, outside it.
  const std::string outside = (root().parent_path() / "outside-of-project").string();
  const std::vector<std::string> cases = {
      // clang-format off
      "../outside-of-project", "3_Материалы/../../outside-of-project", "3_Материалы\\..\\..\\outside-of-project",
      outside, "/", "..",
      // The project folder itself is no group's folder.
      ".", "", "3_Материалы/..",
      // clang-format on
  };
  put_group("M-000001", kMaterials, "edited", false);
  for (const auto& folder_path : cases) {
    // Each case is written straight into the row, so that the stored text is what resolve reads.
    sql("UPDATE groups SET folder_path = '" + folder_path + "'");
    auto g = group("M-000001");
    auto folder = operations::resolve_group_folder(conn(), root(), g);
    ASSERT_FALSE(folder) << folder_path;
    // The message repeats the stored text unchanged; the empty case, for example, ends in ": ".
    EXPECT_EQ(folder.error(), "Group folder is outside project root: " + folder_path);
  }
  // None of the refused cases created the outside folder.
  EXPECT_FALSE(fs::exists(outside));
}

TEST_F(GroupFoldersTest, FolderPathsThatStayInsideAreAccepted) {
  put_group("M-000001", kMaterials, "a", false);
  // Only the in-memory record is changed here, not the row.
  const std::vector<std::pair<std::string, fs::path>> cases = {
      {(root() / "3_Материалы/M004").string(), root() / "3_Материалы/M004"},  // absolute, inside
      {"3_Материалы/x/../M005", root() / "3_Материалы/x/../M005"},
      {"3_Материалы\\M006", root() / "3_Материалы/M006"},  // written on Windows
  };
  // A path is accepted when it stays under the root after normalising. For example,
  // 3_Материалы/x/../M005 lands on 3_Материалы/M005, and a backslash counts as a separator.
  for (const auto& [folder_path, expected] : cases) {
    records::Group g = group("M-000001");
    g.folder_path = folder_path;
    auto folder = operations::resolve_group_folder(conn(), root(), g);
    ASSERT_TRUE(folder) << folder.error();
    // Both sides are normalised, because the returned path may keep the "x/.." of the stored text.
    EXPECT_EQ(folder->lexically_normal(), expected.lexically_normal());
    // Each accepted folder is also created on disk.
    EXPECT_TRUE(fs::is_directory(expected));
  }
}

TEST_F(GroupFoldersTest, FailuresAreTheirTexts) {
  put_group("M-000001", kMaterials, "a", false);
  {
    common::fs::FaultyFileSystem faulty;
    common::fs::ScopedFileSystem scoped(faulty);
    // The first mkdir fails, after the folder name has been chosen.
    faulty.fail_nth(common::fs::Op::Mkdir, 1);
    auto g = group("M-000001");
    auto folder = operations::resolve_group_folder(conn(), root(), g);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Input/output error (os error 5)");
    // The supply folder name was stored before the folder was made, and stays.
    EXPECT_EQ(group("M-000001").folder_path, "3_Материалы/M001");
  }
  // M001 is already taken by the stored path of the first group, even though that folder was never
  // made, so this group gets M002.
  put_group("M-000002", kMaterials, "b", false);
  break_updates_of("groups");
  auto g = group("M-000002");
  auto folder = operations::resolve_group_folder(conn(), root(), g);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "boom");
  EXPECT_EQ(g.folder_path, "3_Материалы/M002");  // the caller's record keeps it, the row does not
  // The failed update leaves the row's optional folder path empty.
  EXPECT_FALSE(group("M-000002").folder_path);
}

}  // namespace
}  // namespace groups_test
