#include <gtest/gtest.h>

#include "common/fs.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"
#include "core/operations/group_folders.hpp"
#include "core/project/containment.hpp"
#include "core/project/project_paths.hpp"
#include "tests/catalogue/groups_fixture.hpp"

namespace groups_test {
namespace {

class GroupFoldersTest : public GroupsTest {
 protected:
  records::Group group(const std::string& id) {
    auto g = db::get_group(conn(), id);
    EXPECT_TRUE(g && *g);
    return **g;
  }
};

TEST_F(GroupFoldersTest, AConfirmedGroupWithoutFolderGetsTheNextSupplyFolder) {
  put_group("M-000001", kMaterials, "one", false, std::string("3_Материалы/M001"));
  fs::create_directories(root() / "3_Материалы/M002");
  put_group("M-000003", kMaterials, "new", false);
  auto g = group("M-000003");
  auto folder = db::resolve_group_folder(conn(), root(), g);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, root() / "3_Материалы/M003");
  EXPECT_TRUE(fs::is_directory(*folder));
  EXPECT_EQ(g.folder_path, "3_Материалы/M003");
  EXPECT_EQ(group("M-000003").folder_path, "3_Материалы/M003");
}

TEST_F(GroupFoldersTest, AFolderDeletedOutsideIsMadeAgainUnderItsStoredPath) {
  put_group("M-000001", kMaterials, "one", false, std::string("3_Материалы/M002"));
  auto g = group("M-000001");
  auto folder = db::resolve_group_folder(conn(), root(), g);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, root() / "3_Материалы/M002");
  EXPECT_TRUE(fs::is_directory(*folder));
  EXPECT_EQ(g.folder_path, "3_Материалы/M002");
  // An existing folder is returned as it is.
  auto again = db::resolve_group_folder(conn(), root(), g);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, root() / "3_Материалы/M002");
}

TEST_F(GroupFoldersTest, IncomingGroupsUseTheirSectionsIncomingFolderMadeWhenMissing) {
  sql("INSERT INTO sections VALUES ('5_Прочее', 'Прочее', 5)");
  fs::remove_all(root() / "3_Материалы");
  put_group("X-000001", "5_Прочее", "in", true, std::string("somewhere/else"));
  auto g = group("X-000001");
  auto folder = db::resolve_group_folder(conn(), root(), g);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, root() / "3_Материалы" / "_Входящие");
  EXPECT_TRUE(fs::is_directory(*folder));
}

TEST_F(GroupFoldersTest, AFolderPathLeadingOutOfTheProjectIsRefused) {
  const std::string outside = (root().parent_path() / "outside-of-project").string();
  const std::vector<std::string> cases = {
      "../outside-of-project", "3_Материалы/../../outside-of-project", "3_Материалы\\..\\..\\outside-of-project",
      outside, "/", "..",
  };
  put_group("M-000001", kMaterials, "edited", false);
  for (const auto& folder_path : cases) {
    sql("UPDATE groups SET folder_path = '" + folder_path + "'");
    auto g = group("M-000001");
    auto folder = db::resolve_group_folder(conn(), root(), g);
    ASSERT_FALSE(folder) << folder_path;
    EXPECT_EQ(folder.error(), "Group folder is outside project root: " + folder_path);
  }
  EXPECT_FALSE(fs::exists(outside));
}

TEST_F(GroupFoldersTest, FolderPathsThatStayInsideAreAccepted) {
  put_group("M-000001", kMaterials, "a", false);
  const std::vector<std::pair<std::string, fs::path>> cases = {
      {(root() / "3_Материалы/M004").string(), root() / "3_Материалы/M004"},  // absolute, inside
      {"3_Материалы/x/../M005", root() / "3_Материалы/x/../M005"},
      {"3_Материалы\\M006", root() / "3_Материалы/M006"},  // written on Windows
  };
  for (const auto& [folder_path, expected] : cases) {
    records::Group g = group("M-000001");
    g.folder_path = folder_path;
    auto folder = db::resolve_group_folder(conn(), root(), g);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->lexically_normal(), expected.lexically_normal());
    EXPECT_TRUE(fs::is_directory(expected));
  }
}

TEST_F(GroupFoldersTest, FailuresAreTheirTexts) {
  put_group("M-000001", kMaterials, "a", false);
  {
    common::fs::FaultyFileSystem faulty;
    common::fs::ScopedFileSystem scoped(faulty);
    faulty.fail_nth(common::fs::Op::Mkdir, 1);
    auto g = group("M-000001");
    auto folder = db::resolve_group_folder(conn(), root(), g);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Input/output error (os error 5)");
    // The supply folder name was stored before the folder was made, and stays.
    EXPECT_EQ(group("M-000001").folder_path, "3_Материалы/M001");
  }
  put_group("M-000002", kMaterials, "b", false);
  break_updates_of("groups");
  auto g = group("M-000002");
  auto folder = db::resolve_group_folder(conn(), root(), g);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "boom");
  EXPECT_EQ(g.folder_path, "3_Материалы/M002");  // the caller's record keeps it, the row does not
  EXPECT_FALSE(group("M-000002").folder_path);
}

TEST_F(GroupFoldersTest, ProjectRelativePaths) {
  const std::vector<std::pair<fs::path, std::string>> inside = {
      {root() / "3_Материалы/M001/a.pdf", "3_Материалы/M001/a.pdf"},
      {root() / "3_Материалы/M001/dir\\a.pdf", "3_Материалы/M001/dir/a.pdf"},
      {root(), ""},
      {root() / "x/../y.jpg", "y.jpg"},
  };
  for (const auto& [p, expected] : inside) {
    auto rel = db::to_project_relative_path(root(), p);
    ASSERT_TRUE(rel) << rel.error();
    EXPECT_EQ(*rel, expected);
  }
  // A trailing separator on the root changes nothing.
  EXPECT_EQ(*db::to_project_relative_path(root().string() + "/", root() / "a/b"), "a/b");

  const std::vector<fs::path> outside = {
      "/elsewhere/a.pdf",
      root().string() + "-other/a.pdf",  // a sibling that starts with the same letters
      root() / "../a.pdf",
  };
  for (const auto& p : outside) {
    auto rel = db::to_project_relative_path(root(), p);
    ASSERT_FALSE(rel) << p;
    EXPECT_EQ(rel.error(), "Path is outside project root: " + p.string());
  }
}

// A project opened under an empty or relative folder name lies where the file operations take
// it (the working folder); an absolute path elsewhere is outside it, not inside by default.
TEST_F(GroupFoldersTest, EmptyOrRelativeRootsAreJudgedAsAbsoluteFolders) {
  const fs::path cwd = fs::current_path();
  for (const fs::path& r : {fs::path(""), fs::path("."), fs::path("inner"), fs::path("./inner/")}) {
    EXPECT_FALSE(db::is_inside_project(r, "/etc/passwd")) << r;
    EXPECT_FALSE(db::to_project_relative_path(r, "/etc/passwd")) << r;
    EXPECT_FALSE(db::is_inside_project(r, cwd.parent_path() / "x.pdf")) << r;
  }
  EXPECT_TRUE(db::is_inside_project("", cwd / "3_Материалы/M001/a.pdf"));
  EXPECT_TRUE(db::is_inside_project("inner", cwd / "inner/a.pdf"));
  EXPECT_TRUE(db::is_inside_project("inner", "inner/a.pdf"));
  EXPECT_FALSE(db::is_inside_project("inner", cwd / "other/a.pdf"));
  EXPECT_EQ(*db::to_project_relative_path("", cwd / "a/b.pdf"), "a/b.pdf");
}

TEST_F(GroupFoldersTest, UniqueTargetNames) {
  const fs::path folder = root() / "3_Материалы/M001";
  fs::create_directories(folder);
  for (const char* taken : {"scan.pdf", "scan (1).pdf", "scan.", ".hidden", "archive.tar.gz", "README"})
    testsupport::write_file(folder / taken, "x");
  fs::create_directories(folder / "dir.pdf");
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"free.pdf", "free.pdf"},         {"scan.pdf", "scan (2).pdf"},
      {"scan.", "scan (1)"},            {".hidden", ".hidden (1)"},
      {"archive.tar.gz", "archive.tar (1).gz"}, {"README", "README (1)"},
      {"dir.pdf", "dir (1).pdf"},       {"../../escape.pdf", "escape.pdf"},
      {"sub\\scan.pdf", "scan (2).pdf"}, {"..", "file"},
  };
  for (const auto& c : cases) EXPECT_EQ(db::unique_target_path(folder, c.name, {}), folder / c.expected) << c.name;

  // Targets chosen earlier in the same operation count as taken although no file is there yet.
  std::vector<fs::path> chosen = {folder / "free.pdf", folder / "free (1).pdf"};
  EXPECT_EQ(db::unique_target_path(folder, "free.pdf", chosen), folder / "free (2).pdf");
}

TEST_F(GroupFoldersTest, SelectedDocumentsLoadInTheOrderGiven) {
  put_group("M-000001", kMaterials, "a", false);
  auto d1 = put_document("M-000001", {});
  auto d2 = put_document("M-000001", {});
  auto docs = db::load_selected_documents(conn(), {d2, d1, d2});
  ASSERT_TRUE(docs) << docs.error();
  ASSERT_EQ(docs->size(), 3u);
  EXPECT_EQ((*docs)[0].id, d2);
  EXPECT_EQ((*docs)[1].id, d1);
  EXPECT_EQ((*docs)[2].id, d2);

  auto none = db::load_selected_documents(conn(), {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No documents selected");
  auto missing = db::load_selected_documents(conn(), {d1, "DOC-000404", "DOC-000405"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Document not found: DOC-000404");
}

}  // namespace
}  // namespace groups_test
