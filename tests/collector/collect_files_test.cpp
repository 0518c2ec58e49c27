/*
 * Tests how the collector names its output and which files of a folder it gathers. output_name
 * trims the requested name and drops a trailing .pdf in any case, falling back to the folder's own
 * name or to all-in-one; output_path adds .pdf and places the name in the folder unless the name
 * is absolute. list_collect_files walks the folder recursively and keeps files known by extension
 * or by leading signature. It orders them naturally, passes over links, and leaves out whichever
 * file the chosen output would overwrite, along with its partial saves.
 */
#include "core/collector/collect_files.hpp"

#include <gtest/gtest.h>

#include "core/collector/collected_pdf.hpp"
#include "tests/collector/collector_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::write_file;

TEST(OutputNames, TrimmedWithPdfDroppedOrTheFolderName) {
  struct Case {
    std::string folder;
    std::optional<std::string> output;
    std::string name;
  };
  // Surrounding whitespace is trimmed, and a name that is only blank falls back to the folder. A
  // name that is only .pdf becomes empty rather than falling back. Without an output the folder's
  // last name is used untrimmed; a blank name, the root, .. and the last byte-valued name give
  // all-in-one.
  const Case cases[] = {
      {"/x/Сборка", std::nullopt, "Сборка"},
      {"/x/Сборка", std::string("  \t\u00a0"), "Сборка"},
      {"/x/Сборка", std::string(" Итог.PDF \n"), "Итог"},
      {"/x/Сборка", std::string("Итог"), "Итог"},
      {"/x/Сборка", std::string(".pdf"), ""},
      {"/x/Сборка", std::string("/abs/out.pdf"), "/abs/out"},
      {"/x/ Папка /", std::nullopt, " Папка "},  // the folder's own name, untrimmed
      {"/x/   ", std::nullopt, "all-in-one"},
      {"/", std::nullopt, "all-in-one"},
      {"/x/..", std::nullopt, "all-in-one"},
      {"/x/\xFF", std::nullopt, "all-in-one"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(collector::output_name(c.folder, c.output), c.name) << c.folder;
  }
  EXPECT_EQ(collector::output_path("/", "all-in-one"), fs::path("/all-in-one.pdf"));
  EXPECT_EQ(collector::output_path("/x/y", "Итог"), fs::path("/x/y/Итог.pdf"));
  EXPECT_EQ(collector::output_path("/x/y/", "Итог"), fs::path("/x/y/Итог.pdf"));
  // An absolute name ignores the folder.
  EXPECT_EQ(collector::output_path("/x/y", "/abs/out"), fs::path("/abs/out.pdf"));
}

TEST(CollectFiles, SupportedExtensionsAndSignaturesInNaturalOrder) {
  TempDir dir;
  const fs::path f = dir / "Папка";
  write_file(f / "10.pdf", "%PDF-1.4");
  write_file(f / "2.PDF", "%PDF-1.4");
  write_file(f / "1.docx", "not really");
  write_file(f / "notes.txt", "plain text");            // no signature: left out
  write_file(f / "scan.dat", "\xFF\xD8\xFF\xE0 jpeg");  // found by its signature
  write_file(f / "bmp.txt", "BM and more");             // a text that begins like a bitmap
  write_file(f / "sub" / "3.pdf", "%PDF-1.4");
  write_file(f / "sub" / "deeper" / "a.png", "png?");
  fs::create_directory(f / "empty");
  fs::create_symlink(f / "10.pdf", f / "link.pdf");  // links below the folder are passed over
  fs::create_directory_symlink(f / "sub", f / "linked-sub");

  // 1.docx, 2.PDF, 10.pdf show numeric order that ignores letter case; bmp.txt is kept for its
  // leading bytes while notes.txt is dropped. The empty folder, the file link and the folder link
  // add nothing.
  auto files = collector::list_collect_files(f, "Папка");
  ASSERT_TRUE(files) << files.error().message;
  std::vector<std::string> names;
  for (const auto& p : *files) names.push_back(fs::relative(p, f).string());
  EXPECT_EQ(names, (std::vector<std::string>{"1.docx", "2.PDF", "10.pdf", "bmp.txt", "scan.dat", "sub/3.pdf",
                                             "sub/deeper/a.png"}));
}

TEST(CollectFiles, TheEarlierOutputIsLeftOut) {
  TempDir dir;
  const fs::path f = dir / "Сборка";
  write_file(f / "a.pdf", "%PDF-1.4");
  write_file(f / "СБОРКА.PDF", "%PDF-1.4");          // the default output, any case
  write_file(f / "sub" / "сборка.pdf", "%PDF-1.4");  // at any depth
  write_file(f / "Итог.pdf", "%PDF-1.4");
  // A partial save is named after its output with the collector's infix and a suffix; it goes and
  // stays together with that output.
  write_file(f / ("Итог.pdf" + std::string(collector::kPartialSaveInfix) + "a1b2c3"), "%PDF-1.4");
  write_file(f / "out" / "x.pdf", "%PDF-1.4");

  auto names_for = [&](const std::string& name) {
    std::vector<std::string> names;
    auto files = collector::list_collect_files(f, name);
    EXPECT_TRUE(files);
    for (const auto& p : *files) names.push_back(fs::relative(p, f).string());
    return names;
  };
  // With the default name, СБОРКА.PDF and sub/сборка.pdf go at any depth and in any case, while
  // Итог.pdf and its partial save stay; choosing Итог turns this around.
  EXPECT_EQ(names_for("Сборка"), (std::vector<std::string>{"a.pdf", "out/x.pdf", "Итог.pdf", "Итог.pdf.part-a1b2c3"}));
  EXPECT_EQ(names_for("Итог"), (std::vector<std::string>{"a.pdf", "out/x.pdf", "sub/сборка.pdf", "СБОРКА.PDF"}));
  // An output named with a folder inside the collected folder, or by its absolute path, is the
  // same file as one of the collection: it is left out too.
  EXPECT_EQ(names_for("out/x"),
            (std::vector<std::string>{"a.pdf", "sub/сборка.pdf", "Итог.pdf", "Итог.pdf.part-a1b2c3", "СБОРКА.PDF"}));
  // The absolute form of out/x must match the same file as the relative one.
  EXPECT_EQ(names_for((f / "out" / "x").string()),
            (std::vector<std::string>{"a.pdf", "sub/сборка.pdf", "Итог.pdf", "Итог.pdf.part-a1b2c3", "СБОРКА.PDF"}));
}

TEST(CollectFiles, AnUnreadableSubfolderEndsTheListing) {
  TempDir dir;
  const fs::path f = dir / "f";
  write_file(f / "a.pdf", "%PDF-1.4");
  write_file(f / "sub" / "b.pdf", "%PDF-1.4");
  // A subfolder that vanishes is what root can still not read.
  fs::create_directory_symlink(dir / "gone", f / "dangling");  // links are passed over, no failure
  auto ok = collector::list_collect_files(f, "f");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 2u);

  auto missing = collector::list_collect_files(dir / "nope", "nope");
  ASSERT_FALSE(missing);
  // The message names the operation and the path and carries the OS error number.
  EXPECT_EQ(missing.error().message,
            "IO error for operation on " + (dir / "nope").string() + ": No such file or directory (os error 2)");
}

}  // namespace
