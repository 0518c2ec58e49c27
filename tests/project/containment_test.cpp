// Whether a path lies inside the project, and the stored form of a path that does.
#include "core/project/containment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

class Containment : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  const fs::path& root() const { return dir.path(); }
};

TEST_F(Containment, ProjectRelativePaths) {
  const std::vector<std::pair<fs::path, std::string>> inside = {
      {root() / "3_Материалы/M001/a.pdf", "3_Материалы/M001/a.pdf"},
      {root() / "3_Материалы/M001/dir\\a.pdf", "3_Материалы/M001/dir/a.pdf"},
      {root(), ""},
      {root() / "x/../y.jpg", "y.jpg"},
  };
  for (const auto& [p, expected] : inside) {
    auto rel = project::to_project_relative_path(root(), p);
    ASSERT_TRUE(rel) << rel.error();
    EXPECT_EQ(*rel, expected);
  }
  // A trailing separator on the root changes nothing.
  EXPECT_EQ(*project::to_project_relative_path(root().string() + "/", root() / "a/b"), "a/b");

  const std::vector<fs::path> outside = {
      "/elsewhere/a.pdf",
      root().string() + "-other/a.pdf",  // a sibling that starts with the same letters
      root() / "../a.pdf",
  };
  for (const auto& p : outside) {
    auto rel = project::to_project_relative_path(root(), p);
    ASSERT_FALSE(rel) << p;
    EXPECT_EQ(rel.error(), "Path is outside project root: " + p.string());
  }
}

// One rule for every caller: strictly below the project folder. The folder itself is no place a
// page file, a group's folder or a removal may be.
TEST_F(Containment, InsideMeansStrictlyBelowTheProjectFolder) {
  const std::vector<std::pair<fs::path, bool>> cases = {
      {root() / "a.pdf", true},
      {root() / "3_Материалы/M001", true},
      {root() / "3_Материалы/M001/../x", true},
      {root(), false},
      {root() / ".", false},
      {root() / "3_Материалы/..", false},
      {fs::path(root().string() + "/"), false},
      {root() / "..", false},
      {root() / "../x", false},
      {root().string() + "-other/a.pdf", false},
      {"/", false},
  };
  project::ProjectContainment many(root());
  for (const auto& [p, inside] : cases) {
    EXPECT_EQ(project::is_inside_project(root(), p), inside) << p;
    EXPECT_EQ(many.contains(p), inside) << p;
  }
  EXPECT_TRUE(project::is_inside_project(root().string() + "/", root() / "a.pdf"));
  EXPECT_TRUE(project::ProjectContainment(root().string() + "/").contains(root() / "a.pdf"));
  // A rename reaches the same places: the project folder itself, or a name that is none, is no
  // entry of it.
  project::ProjectContainment entries(root());
  for (const auto& [p, inside] : cases) EXPECT_EQ(entries.holds_entry(p), inside) << p;
}

// A received project can hold links: a folder or file that is a link leading out of the project
// is outside it, one leading to another place inside stays inside, and a project reached through a
// link of its own is still itself. A rename or removal reaches the entry itself: a page file that
// is a link is moved as the link, while a file in a linked folder is still outside; and a path
// named openly outside the project is told apart from one a link leads out.
TEST_F(Containment, LinksAreJudgedWhereTheyLead) {
  const fs::path project = root() / "project";
  const fs::path outside = root() / "outside";
  fs::create_directories(project / "3_Материалы/M001");
  fs::create_directories(outside);
  testsupport::write_file(outside / "victim.txt", "v");
  fs::create_directory_symlink(outside, project / "3_Материалы/M002");
  fs::create_directory_symlink(project / "3_Материалы/M001", project / "3_Материалы/M003");
  fs::create_symlink(outside / "victim.txt", project / "3_Материалы/M001/page.png");
  fs::create_directory_symlink(project, root() / "via-link");
  struct Case {
    fs::path path;
    bool inside;  // what the path leads to
    bool entry;   // the entry a rename reaches
  };
  std::vector<Case> cases = {
      {project / "3_Материалы/M002", false, true},
      {project / "3_Материалы/M002/victim.txt", false, false},
      {project / "3_Материалы/M002/new.png", false, false},
      // The system follows the link before "..": this names a file beside the outside folder.
      {project / "3_Материалы/M002/../M001/x.png", false, false},
      {project / "3_Материалы/M001/page.png", false, true},
      {project / "3_Материалы/M003/x.png", true, true},
      {project / "3_Материалы/M001/new.png", true, true},
  };
  // Judging many paths at once resolves each folder once: a link among plain files of a folder
  // already resolved is still judged where it leads, whichever comes first.
  fs::create_directories(project / "3_Материалы/M001");
  testsupport::write_file(project / "3_Материалы/M001/plain.png", "p");
  testsupport::write_file(outside / "plain.png", "p");
  cases.insert(cases.begin(), {project / "3_Материалы/M001/plain.png", true, true});
  cases.push_back({project / "3_Материалы/M002/plain.png", false, false});
  cases.push_back({project / "3_Материалы/M003/plain.png", true, true});
  project::ProjectContainment many(project);
  project::ProjectContainment entries(project);
  for (const auto& [p, inside, entry] : cases) {
    EXPECT_EQ(project::is_inside_project(project, p), inside) << p;
    EXPECT_EQ(many.contains(p), inside) << p;
    EXPECT_EQ(entries.holds_entry(p), entry) << p;
    EXPECT_TRUE(many.names_inside(p)) << p;
  }
  EXPECT_FALSE(many.names_inside(outside / "plain.png"));
  EXPECT_FALSE(many.names_inside(project / "../outside/plain.png"));
  EXPECT_FALSE(many.names_inside(project));
  EXPECT_TRUE(project::is_inside_project(root() / "via-link", root() / "via-link/3_Материалы/M001/x.png"));
  EXPECT_FALSE(project::is_inside_project(root() / "via-link", root() / "via-link/3_Материалы/M002/x.png"));
  project::ProjectContainment via_link(root() / "via-link");
  EXPECT_TRUE(via_link.contains(root() / "via-link/3_Материалы/M001/plain.png"));
  EXPECT_FALSE(via_link.contains(root() / "via-link/3_Материалы/M002/plain.png"));
  EXPECT_FALSE(via_link.contains(root() / "via-link/3_Материалы/M001/page.png"));
  EXPECT_TRUE(via_link.holds_entry(root() / "via-link/3_Материалы/M001/plain.png"));
  EXPECT_FALSE(via_link.holds_entry(root() / "via-link/3_Материалы/M002/plain.png"));
}

// A project opened under an empty or relative folder name lies where the file operations take
// it (the working folder); an absolute path elsewhere is outside it, not inside by default.
TEST(ContainmentOfRelativeRoots, EmptyOrRelativeRootsAreJudgedAsAbsoluteFolders) {
  const fs::path cwd = fs::current_path();
  for (const fs::path& r : {fs::path(""), fs::path("."), fs::path("inner"), fs::path("./inner/")}) {
    EXPECT_FALSE(project::is_inside_project(r, "/etc/passwd")) << r;
    EXPECT_FALSE(project::to_project_relative_path(r, "/etc/passwd")) << r;
    EXPECT_FALSE(project::is_inside_project(r, cwd.parent_path() / "x.pdf")) << r;
    EXPECT_TRUE(project::absolute_project_root(r).is_absolute()) << r;
    EXPECT_FALSE(project::ProjectContainment(r).contains("/etc/passwd")) << r;
  }
  EXPECT_TRUE(project::ProjectContainment("inner").contains("inner/a.pdf"));
  EXPECT_FALSE(project::ProjectContainment("").contains(cwd));
  EXPECT_TRUE(project::is_inside_project("", cwd / "3_Материалы/M001/a.pdf"));
  EXPECT_TRUE(project::is_inside_project("inner", cwd / "inner/a.pdf"));
  EXPECT_TRUE(project::is_inside_project("inner", "inner/a.pdf"));
  EXPECT_FALSE(project::is_inside_project("inner", cwd / "other/a.pdf"));
  EXPECT_FALSE(project::is_inside_project("", cwd));
  EXPECT_EQ(*project::to_project_relative_path("", cwd / "a/b.pdf"), "a/b.pdf");
}

}  // namespace
