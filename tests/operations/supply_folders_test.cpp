/*
 * Tests how supply folder names are read and chosen. parse_supply_folder_number takes a section
 * and a name or path and returns the folder's number only for the exact form this program writes.
 * next_supply_folder_name returns one more than the highest number found both in the section's
 * group folder paths in the database and in folders on disk, padded to at least three digits. The
 * four known sections use the letters S, P, M and R; any other section uses X, and its folders are
 * looked for inside the materials folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/operations/supply_folders.hpp"
#include "tests/catalogue/groups_fixture.hpp"

namespace groups_test {
namespace {

// Accepted: the section's letter followed by exactly three digits, or by more than three digits
// with no leading zero; whitespace around the name and anything up to the last "/" are ignored.
TEST(SupplyFolderNumber, ReadsTheNamesThisProgramMakes) {
  struct Case {
    const char* section;
    const char* text;
    std::optional<int64_t> number;
  };
  const Case cases[] = {
      {kMaterials, "M001", 1},
      {kMaterials, "M000", 0},
      {kMaterials, "M042", 42},
      {kMaterials, "3_Материалы/M007", 7},
      {kMaterials, "3_Материалы/M012 ", 12},  // trimmed
      {kMaterials, "a/b/ M999", 999},
      {kMaterials, "M1000", 1000},  // past three digits
      {kMaterials, "3_Материалы/M12345", 12345},
      {kMaterials, "M0050", std::nullopt},  // never made: a longer number has no leading zero
      {kMaterials, "M05", std::nullopt},
      {kMaterials, "m005", std::nullopt},
      {kMaterials, "S003", std::nullopt},
      {kMaterials, "3_Материалы\\M050", std::nullopt},  // "\" is no separator here
      {kMaterials, "M01a", std::nullopt},
      {kMaterials, "M-01", std::nullopt},
      {kMaterials, "", std::nullopt},
      {kMaterials, "3_Материалы/", std::nullopt},
      {kSchemes, "S003", 3},
      {"2_Протоколы", "P010", 10},
      {"4_Рабочая документация", "R001", 1},
      {"5_Прочее", "X004", 4},
      {"5_Прочее", "M004", std::nullopt},
  };
  // The text goes into the failure message so the failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(operations::parse_supply_folder_number(c.section, c.text), c.number) << c.text;
}

class SupplyFoldersTest : public GroupsTest {
 protected:
  void make_dir(const std::string& rel) { fs::create_directories(root() / rel); }
  std::string next(const std::string& section) {
    // On error the helper records a test failure and returns "", so the equality check that
    // follows fails too.
    auto name = operations::next_supply_folder_name(conn(), root(), section);
    EXPECT_TRUE(name) << name.error();
    return name.value_or("");
  }
};

TEST_F(SupplyFoldersTest, AnEmptySectionStartsAtOne) {
  // With no groups and no folders each section starts at 001.
  EXPECT_EQ(next("1_Схемы"), "S001");
  EXPECT_EQ(next("2_Протоколы"), "P001");
  EXPECT_EQ(next("3_Материалы"), "M001");
  EXPECT_EQ(next("4_Рабочая документация"), "R001");
}

TEST_F(SupplyFoldersTest, CountsTheDatabaseAndTheDisk) {
  // The database gives 7 and 3 and the disk gives 2 and 10; the highest is 10, so the result is
  // M011. The schemes row is not counted because it belongs to another section.
  put_group("M-000001", kMaterials, "a", false, std::string("3_Материалы/M007"));
  put_group("M-000002", kMaterials, "b", false, std::string("3_Материалы/M003"));
  put_group("S-000001", kSchemes, "c", false, std::string("1_Схемы/M050"));  // another section's row
  make_dir("3_Материалы/M002");
  make_dir("3_Материалы/M010");
  EXPECT_EQ(next(kMaterials), "M011");
}

TEST_F(SupplyFoldersTest, EachSourceAloneKeepsANumberInUse) {
  // This folder is absent from disk, so the database alone gives 4 and the result is M005; after
  // the rows are deleted, the disk alone gives 9 and the result is M010.
  put_group("M-000001", kMaterials, "folder deleted from disk", false, std::string("3_Материалы/M004"));
  EXPECT_EQ(next(kMaterials), "M005");
  sql("DELETE FROM groups");
  make_dir("3_Материалы/M009");  // a folder no group names
  EXPECT_EQ(next(kMaterials), "M010");
}

TEST_F(SupplyFoldersTest, IgnoresWhatIsNotASupplyFolderOfTheSection) {
  // None of these count: a path with a backslash, a plain file, a symlinked folder, or a name with
  // the wrong letter, case or digit count. Only M005 remains, so the result is M006.
  put_group("M-000001", kMaterials, "a", false, std::string("3_Материалы\\M050"));
  make_dir("3_Материалы/M005");
  for (const char* other : {"3_Материалы/m008", "3_Материалы/M05", "3_Материалы/M0070", "3_Материалы/S009"})
    make_dir(other);
  testsupport::write_file(root() / "3_Материалы/M020", "a file, not a folder");
  make_dir("elsewhere/M030");
  fs::create_directory_symlink(root() / "elsewhere/M030", root() / "3_Материалы/M030");
  EXPECT_EQ(next(kMaterials), "M006");
}

TEST_F(SupplyFoldersTest, ANameTakenOnDiskIsSkipped) {
  make_dir("3_Материалы/M005");
  // A plain file is never counted as a number, yet M006 is still taken on disk, so that name is
  // skipped and the result is M007.
  testsupport::write_file(root() / "3_Материалы/M006", "file");
  EXPECT_EQ(next(kMaterials), "M007");
}

TEST_F(SupplyFoldersTest, NumberingGoesOnPastThreeDigits) {
  put_group("M-000001", kMaterials, "a", false, std::string("3_Материалы/M999"));
  // 999 + 1 gives four digits, written without padding.
  EXPECT_EQ(next(kMaterials), "M1000");
  // Once stored (its folder deleted since), M1000 is read back and not given out again.
  put_group("M-000002", kMaterials, "b", false, std::string("3_Материалы/M1000"));
  EXPECT_EQ(next(kMaterials), "M1001");
  make_dir("3_Материалы/M1005");
  EXPECT_EQ(next(kMaterials), "M1006");
}

TEST_F(SupplyFoldersTest, SectionsOutsideTheFourUseXInsideMaterials) {
  // X numbers come from this section's group paths and from X folders under 3_Материалы; the M040
  // folder has no effect on them.
  sql("INSERT INTO sections VALUES ('5_Прочее', 'Прочее', 5)");
  put_group("X-000001", "5_Прочее", "a", false, std::string("3_Материалы/X002"));
  make_dir("3_Материалы/M040");
  EXPECT_EQ(next("5_Прочее"), "X003");
  make_dir("3_Материалы/X007");
  EXPECT_EQ(next("5_Прочее"), "X008");
}

TEST_F(SupplyFoldersTest, AMissingSectionFolderCountsOnlyTheDatabase) {
  // A missing section folder is not an error; the database alone gives 4, so the result is P005.
  fs::remove_all(root() / "2_Протоколы");
  put_group("P-000001", "2_Протоколы", "a", false, std::string("2_Протоколы/P004"));
  EXPECT_EQ(next("2_Протоколы"), "P005");
}

TEST_F(SupplyFoldersTest, DatabaseErrorIsTheResult) {
  sql("DROP TABLE documents");
  sql("DROP TABLE groups");
  auto name = operations::next_supply_folder_name(conn(), root(), kMaterials);
  ASSERT_FALSE(name);
  // The SQLite error text is returned unchanged.
  EXPECT_EQ(name.error(), "no such table: groups");
}

}  // namespace
}  // namespace groups_test
