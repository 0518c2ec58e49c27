/*
 * Checks the project's on-disk layout and the file placement built on it. The tests cover creating
 * the database and section folders in a fixed order, mapping section ids to folders, choosing free
 * names in two numbering styles, copying files in without overwriting, telling incoming-folder
 * paths apart, and resolving a confirmed group's folder. FaultyFileSystem and RacingFileSystem are
 * swapped in through ScopedFileSystem, so every failure and race goes through the same
 * file-operation seam. Expected error texts are the operating system's own messages, except where
 * a function words its own.
 */
#include "core/project/project_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/fs.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using common::fs::FaultyFileSystem;
using common::fs::Op;
using common::fs::ScopedFileSystem;
using testsupport::TempDir;
using testsupport::write_file;

// Parents come before their children; the failure test below counts mkdir calls in exactly this
// order.
const char* const kLayout[] = {
    "database",
    "1_Схемы",
    "1_Схемы/_Входящие",
    "2_Протоколы",
    "2_Протоколы/_Входящие",
    "3_Материалы",
    "3_Материалы/_Входящие",
    "4_Рабочая документация",
    "4_Рабочая документация/_Входящие",
};

TEST(ProjectFolders, NewProjectGetsDatabaseAndSectionFolders) {
  TempDir dir;
  // Opening a migrated project must leave every layout folder and the database file in place.
  auto database = testsupport::open_migrated_project(dir.path());
  for (const char* folder : kLayout) EXPECT_TRUE(fs::is_directory(dir / folder)) << folder;
  EXPECT_TRUE(fs::is_regular_file(dir / "database" / "velbase.db"));
  // All three paths sit in the database folder under fixed file names.
  EXPECT_EQ(project::database_file_path(dir.path()), dir / "database" / "velbase.db");
  EXPECT_EQ(project::export_json_path(dir.path()), dir / "database" / "export.json");
  EXPECT_EQ(project::export_xlsx_path(dir.path()), dir / "database" / "export.xlsx");
}

TEST(ProjectFolders, SecondRunChangesNothing) {
  TempDir dir;
  ASSERT_TRUE(project::ensure_project_folders(dir.path()));
  write_file(dir / "1_Схемы" / "_Входящие" / "kept.pdf", "x");
  // A second run over existing folders succeeds and leaves their contents alone.
  ASSERT_TRUE(project::ensure_project_folders(dir.path()));
  EXPECT_EQ(testsupport::read_file(dir / "1_Схемы" / "_Входящие" / "kept.pdf"), "x");
}

TEST(ProjectFolders, StopsAtTheFirstFailingFolderAndKeepsEarlierOnes) {
  // Folders in order: database, 1_Схемы, 1_Схемы/_Входящие, 2_Протоколы, …; the fourth fails.
  TempDir dir;
  FaultyFileSystem faulty;
  // The calls count of 4 below proves nothing more is attempted after the failing folder; the
  // three earlier folders stay.
  faulty.fail_nth(Op::Mkdir, 4, EACCES);
  ScopedFileSystem scope(faulty);
  auto st = project::ensure_project_folders(dir.path());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Permission denied (os error 13)");
  EXPECT_TRUE(fs::is_directory(dir / "1_Схемы" / "_Входящие"));
  EXPECT_FALSE(fs::exists(dir / "2_Протоколы"));
  EXPECT_EQ(faulty.calls(Op::Mkdir), 4);
}

TEST(ProjectFolders, AFileInTheWayIsAnError) {
  TempDir dir;
  // A regular file where a folder should be is reported as EEXIST, not taken as an existing
  // folder.
  write_file(dir / "database", "not a folder");
  auto st = project::ensure_project_folders(dir.path());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "File exists (os error 17)");
}

// Matching is exact, so a lowercase letter or a leading space falls back to 3_Материалы like an
// empty or unknown id.
TEST(SectionFolders, KnownIdsMapToThemselvesOthersToMaterials) {
  struct Case {
    const char* id;
    const char* folder;
  } cases[] = {
      {"1_Схемы", "1_Схемы"},
      {"2_Протоколы", "2_Протоколы"},
      {"3_Материалы", "3_Материалы"},
      {"4_Рабочая документация", "4_Рабочая документация"},
      {"1_схемы", "3_Материалы"},
      {" 1_Схемы", "3_Материалы"},
      {"", "3_Материалы"},
      {"9_Своё", "3_Материалы"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(project::section_folder_name(c.id), c.folder) << c.id;
    // The incoming path is the section folder plus _Входящие, built from the name alone, here for
    // a root that need not exist.
    EXPECT_EQ(project::incoming_folder_path("/p", c.id), fs::path("/p") / c.folder / "_Входящие") << c.id;
  }
}

// Underscore adds _N before the extension and Bracket adds space (N). N starts at 1, and each
// style counts its own taken names.
TEST(UniqueCopyPath, TakesTheFirstFreeNameInEachStyle) {
  TempDir dir;
  using project::NameStyle;
  auto name = [&](std::string_view n, NameStyle s) {
    return project::unique_copy_path(dir.path(), n, s).filename().string();
  };
  EXPECT_EQ(name("scan.pdf", NameStyle::Underscore), "scan.pdf");
  write_file(dir / "scan.pdf", "");
  EXPECT_EQ(name("scan.pdf", NameStyle::Underscore), "scan_1.pdf");
  EXPECT_EQ(name("scan.pdf", NameStyle::Bracket), "scan (1).pdf");
  write_file(dir / "scan_1.pdf", "");
  write_file(dir / "scan (1).pdf", "");
  EXPECT_EQ(name("scan.pdf", NameStyle::Underscore), "scan_2.pdf");
  EXPECT_EQ(name("scan.pdf", NameStyle::Bracket), "scan (2).pdf");

  struct Case {
    const char* taken;
    const char* underscore;
    const char* bracket;
  } cases[] = {
      {"archive.tar.gz", "archive.tar_1.gz", "archive.tar (1).gz"},
      {"README", "README_1", "README (1)"},
      {"name.", "name_1", "name (1)"},
      {".hidden", ".hidden_1", ".hidden (1)"},
      {"Скан.PDF", "Скан_1.PDF", "Скан (1).PDF"},
  };
  for (const auto& c : cases) {
    write_file(dir / c.taken, "");
    EXPECT_EQ(name(c.taken, NameStyle::Underscore), c.underscore) << c.taken;
    EXPECT_EQ(name(c.taken, NameStyle::Bracket), c.bracket) << c.taken;
  }
  // A folder of that name makes the name taken as well.
  fs::create_directory(dir / "folder.pdf");
  EXPECT_EQ(name("folder.pdf", NameStyle::Bracket), "folder (1).pdf");
  // So does a link naming nothing: writing to its name would create the file it names.
  fs::create_symlink(dir / "elsewhere" / "x", dir / "link.pdf");
  EXPECT_EQ(name("link.pdf", NameStyle::Underscore), "link_1.pdf");
  // A name at the length limit is shortened to make room for its number.
  const std::string long_stem(251, 'l');
  write_file(dir / (long_stem + ".pdf"), "");
  EXPECT_EQ(name(long_stem + ".pdf", NameStyle::Underscore), std::string(249, 'l') + "_1.pdf");
  EXPECT_EQ(name(long_stem + ".pdf", NameStyle::Bracket), std::string(247, 'l') + " (1).pdf");
}

// Missing target folders, here new/deep, are created. Only the chosen file name is returned, and a
// repeat copy gets the Bracket style.
TEST(CopyFileIntoFolder, CopiesUnderAFreeBracketName) {
  TempDir dir;
  write_file(dir / "src" / "scan.pdf", "one");
  auto first = project::copy_file_into_folder(dir / "src" / "scan.pdf", dir / "new" / "deep");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "scan.pdf");
  auto second = project::copy_file_into_folder(dir / "src" / "scan.pdf", dir / "new" / "deep");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, "scan (1).pdf");
  EXPECT_EQ(testsupport::read_file(dir / "new" / "deep" / "scan (1).pdf"), "one");
}

// A folder given as the source is reported as not found, just like a missing file.
TEST(CopyFileIntoFolder, Failures) {
  TempDir dir;
  write_file(dir / "scan.pdf", "x");
  fs::create_directory(dir / "a_folder");

  auto missing = project::copy_file_into_folder(dir / "none.pdf", dir / "t");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "File not found: " + (dir / "none.pdf").string());
  auto folder = project::copy_file_into_folder(dir / "a_folder", dir / "t");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "File not found: " + (dir / "a_folder").string());

  fs::path bad = dir / "bad\xff.pdf";
  write_file(bad, "x");
  auto invalid = project::copy_file_into_folder(bad, dir / "t");
  ASSERT_FALSE(invalid);
  // The message shows the name with its invalid byte replaced, as the expected text spells out.
  EXPECT_EQ(invalid.error(), "Invalid source filename: " + (dir / "bad\xEF\xBF\xBD.pdf").string());

  FaultyFileSystem faulty;
  ScopedFileSystem scope(faulty);
  // The faulty file system stays installed, so the later mkdir failure goes through the same
  // instance.
  faulty.fail_nth(Op::Copy, 1, ENOSPC);
  auto copy = project::copy_file_into_folder(dir / "scan.pdf", dir / "t");
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error(), "No space left on device (os error 28)");
  faulty.fail_nth(Op::Mkdir, 2, EIO);
  auto mkdir = project::copy_file_into_folder(dir / "scan.pdf", dir / "u");
  ASSERT_FALSE(mkdir);
  EXPECT_EQ(mkdir.error(), "Input/output error (os error 5)");
}

// The stored name is the document id, _page_ and the page number padded to two digits (1 gives 01,
// 123 stays). Repeats take Underscore suffixes, unknown sections go to 3_Материалы, and the result
// is project-relative with forward slashes.
TEST(CopyIntoIncomingFolder, NamesByDocumentAndPage) {
  TempDir dir;
  write_file(dir / "in.bin", "pdf bytes");
  struct Case {
    const char* section;
    int32_t page;
    const char* stored;
  } cases[] = {
      {"1_Схемы", 1, "1_Схемы/_Входящие/DOC-000012_page_01.pdf"},
      {"1_Схемы", 1, "1_Схемы/_Входящие/DOC-000012_page_01_1.pdf"},
      {"1_Схемы", 1, "1_Схемы/_Входящие/DOC-000012_page_01_2.pdf"},
      {"2_Протоколы", 123, "2_Протоколы/_Входящие/DOC-000012_page_123.pdf"},
      {"unknown", 7, "3_Материалы/_Входящие/DOC-000012_page_07.pdf"},
  };
  for (const auto& c : cases) {
    auto stored =
        project::copy_into_incoming_folder(dir.path(), c.section, "DOC-000012", c.page, dir / "in.bin", "pdf");
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, c.stored);
    EXPECT_EQ(testsupport::read_file(dir / c.stored), "pdf bytes");
  }
  auto missing = project::copy_into_incoming_folder(dir.path(), "1_Схемы", "DOC-000013", 1, dir / "gone.pdf", "pdf");
  ASSERT_FALSE(missing);
  // Unlike copy_file_into_folder, a missing source here yields the operating system's text.
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// Relative paths count from the root, while absolute ones must lie under it. Backslashes separate
// too, but a leading ./ or different letter case does not match. The incoming folder itself
// counts, and only known sections qualify.
TEST(IsInIncomingFolder, SectionFolderThenIncomingFolder) {
  fs::path root = "/projects/Объект 1";
  struct Case {
    fs::path path;
    bool incoming;
  } cases[] = {
      {"3_Материалы/_Входящие/a.pdf", true},
      {root / "3_Материалы/_Входящие/a.pdf", true},
      {"/projects/Объект 1/4_Рабочая документация/_Входящие", true},
      {"1_Схемы\\_Входящие\\a.pdf", true},
      {"./2_Протоколы/_Входящие/a.pdf", false},
      {"3_материалы/_входящие/a.pdf", false},
      {"3_Материалы/M001/a.pdf", false},
      {"3_Материалы", false},
      {"", false},
      {"/other/3_Материалы/_Входящие/a.pdf", false},
      {"/projects/Объект 2/3_Материалы/_Входящие/a.pdf", false},
      {"9_Своё/_Входящие/a.pdf", false},
  };
  for (const auto& c : cases) EXPECT_EQ(project::is_in_incoming_folder(root, c.path), c.incoming) << c.path;
}

// With the incoming flag set, the section's incoming path is returned unchecked. Otherwise the
// stored path may use backslashes or be absolute, and it must name an existing folder; a missing
// path or a regular file gives an error carrying the stored text.
TEST(ConfirmedGroupFolder, IncomingStoredOrMissing) {
  TempDir dir;
  fs::create_directories(dir / "3_Материалы" / "M-000001 Бетон");

  auto incoming = project::confirmed_group_folder(dir.path(), "M-000002", "3_Материалы", true, std::nullopt);
  ASSERT_TRUE(incoming);
  EXPECT_EQ(*incoming, dir / "3_Материалы" / "_Входящие");  // not made, not tested

  auto stored = project::confirmed_group_folder(dir.path(), "M-000001", "3_Материалы", false,
                                                std::string("3_Материалы/M-000001 Бетон"));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, dir / "3_Материалы" / "M-000001 Бетон");
  auto windows = project::confirmed_group_folder(dir.path(), "M-000001", "3_Материалы", false,
                                                 std::string("3_Материалы\\M-000001 Бетон"));
  ASSERT_TRUE(windows) << windows.error();
  auto absolute = project::confirmed_group_folder(dir.path(), "M-000001", "3_Материалы", false,
                                                  (dir / "3_Материалы" / "M-000001 Бетон").string());
  ASSERT_TRUE(absolute) << absolute.error();

  auto no_path = project::confirmed_group_folder(dir.path(), "M-000003", "3_Материалы", false, std::nullopt);
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error(), "Confirmed group has no folder path: M-000003");
  auto gone =
      project::confirmed_group_folder(dir.path(), "M-000004", "3_Материалы", false, std::string("3_Материалы/gone"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "Group folder not found: 3_Материалы/gone");
  write_file(dir / "3_Материалы" / "file", "");
  auto file =
      project::confirmed_group_folder(dir.path(), "M-000005", "3_Материалы", false, std::string("3_Материалы/file"));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "Group folder not found: 3_Материалы/file");
}

}  // namespace

namespace {

// Another program creates a file at the chosen name between the free-name test and the copy.
class RacingFileSystem : public common::fs::FileSystem {
 public:
  // Before each of the first races_left copies, another writer's file appears at the target. The
  // test shows the caller then moves on to the next free name instead of overwriting.
  common::Result<bool> copy_file_new(const fs::path& from, const fs::path& to) override {
    if (races_left-- > 0) write_file(to, "theirs");
    return FileSystem::copy_file_new(from, to);
  }
  int races_left = 2;
};

TEST(CopiesIntoFolders, NeverOverwriteAFileThatAppearedMeanwhile) {
  TempDir dir;
  write_file(dir / "scan.pdf", "ours");
  RacingFileSystem racing;
  ScopedFileSystem scope(racing);

  auto name = project::copy_file_into_folder(dir / "scan.pdf", dir / "into");
  ASSERT_TRUE(name) << name.error();
  // Two races took scan.pdf and scan (1).pdf, so our bytes land in scan (2).pdf and theirs stay
  // untouched.
  EXPECT_EQ(*name, "scan (2).pdf");
  EXPECT_EQ(testsupport::read_file(dir / "into" / "scan.pdf"), "theirs");
  EXPECT_EQ(testsupport::read_file(dir / "into" / "scan (1).pdf"), "theirs");
  EXPECT_EQ(testsupport::read_file(dir / "into" / "scan (2).pdf"), "ours");

  // One race takes DOC-000001_page_01.pdf, so the copy moves to the Underscore name _1.
  racing.races_left = 1;
  auto stored = project::copy_into_incoming_folder(dir.path(), "1_Схемы", "DOC-000001", 1, dir / "scan.pdf", "pdf");
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, "1_Схемы/_Входящие/DOC-000001_page_01_1.pdf");
  EXPECT_EQ(testsupport::read_file(dir / "1_Схемы" / "_Входящие" / "DOC-000001_page_01.pdf"), "theirs");
  EXPECT_EQ(testsupport::read_file(dir / *stored), "ours");
}

// Writing to a dangling link's name would create the file it names, wherever that is: the name
// counts as taken, and the link and its target stay as they were.
TEST(CopiesIntoFolders, ADanglingLinkCountsAsATakenName) {
  TempDir dir;
  write_file(dir / "scan.pdf", "ours");
  fs::create_directory(dir / "into");
  // The link's target gone.pdf does not exist; a name check that followed links would see scan.pdf
  // as free.
  fs::create_symlink(dir / "gone.pdf", dir / "into" / "scan.pdf");
  auto name = project::copy_file_into_folder(dir / "scan.pdf", dir / "into");
  ASSERT_TRUE(name) << name.error();
  EXPECT_EQ(*name, "scan (1).pdf");
  EXPECT_EQ(testsupport::read_file(dir / "into" / "scan (1).pdf"), "ours");
  EXPECT_TRUE(fs::is_symlink(dir / "into" / "scan.pdf"));
  EXPECT_FALSE(fs::exists(dir / "gone.pdf"));
}

// Only the last component of the name is used, with backslashes counting as separators, so
// ../../escape.pdf becomes escape.pdf and sub\scan.pdf is judged as scan.pdf. A bare .. becomes
// file, and a trailing dot is dropped.
TEST(UniqueTargetPath, FreeNamesInAFolder) {
  TempDir dir;
  const fs::path folder = dir / "3_Материалы/M001";
  fs::create_directories(folder);
  for (const char* taken : {"scan.pdf", "scan (1).pdf", "scan.", ".hidden", "archive.tar.gz", "README"})
    write_file(folder / taken, "x");
  fs::create_directories(folder / "dir.pdf");
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      // clang-format off
      {"free.pdf", "free.pdf"},         {"scan.pdf", "scan (2).pdf"},
      {"scan.", "scan (1)"},            {".hidden", ".hidden (1)"},
      {"archive.tar.gz", "archive.tar (1).gz"}, {"README", "README (1)"},
      {"dir.pdf", "dir (1).pdf"},       {"../../escape.pdf", "escape.pdf"},
      {"sub\\scan.pdf", "scan (2).pdf"}, {"..", "file"},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(project::unique_target_path(folder, c.name, {}), folder / c.expected) << c.name;

  // Targets chosen earlier in the same operation count as taken although no file is there yet.
  std::vector<fs::path> chosen = {folder / "free.pdf", folder / "free (1).pdf"};
  EXPECT_EQ(project::unique_target_path(folder, "free.pdf", chosen), folder / "free (2).pdf");

  // One operation's run of targets: each as unique_target_path chooses it with the ones before.
  const std::vector<std::string> run = {"scan.pdf", "free.pdf", "scan.pdf", "scan.", "free.pdf",
                                        "scan.pdf", "../x.pdf", "x.pdf",    "..",    "dir.pdf"};
  // FreeTargets remembers what it has handed out, so each take must equal unique_target_path given
  // all earlier results.
  project::FreeTargets targets(folder);
  std::vector<fs::path> before;
  for (const auto& name : run) {
    const fs::path expected = project::unique_target_path(folder, name, before);
    EXPECT_EQ(targets.take(name), expected) << name;
    before.push_back(expected);
  }
  // A dangling link's name is taken; a name at the limit is shortened for its number.
  fs::create_symlink(dir / "nowhere", folder / "link.pdf");
  const std::string at_limit = std::string(251, 'n') + ".pdf";
  write_file(folder / at_limit, "x");
  EXPECT_EQ(targets.take("link.pdf"), folder / "link (1).pdf");
  // The first take at the limit recorded (1), so the next one gets (2), shortened the same way to
  // fit 255 bytes.
  EXPECT_EQ(targets.take(at_limit), folder / (std::string(247, 'n') + " (1).pdf"));
  EXPECT_EQ(targets.take(at_limit), folder / (std::string(247, 'n') + " (2).pdf"));
}

}  // namespace
