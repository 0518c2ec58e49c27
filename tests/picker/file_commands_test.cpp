/*
 * Tests the picker's file commands. They map a workbook, kind and id to an item folder, and list a
 * folder's files in sorted order with extension and size. They encode a file as a data URL whose
 * media type comes from the extension, or else from the first bytes. They hand a path to an
 * external opener. Each test works in its own scratch folder, and the opener test points the
 * opener at a script through QUOBEL_OPENER.
 */
#include "picker/file_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/base64.hpp"
#include "picker_fixture.hpp"

namespace {

using picker_test::ScratchFolder;

std::vector<std::string> names(const std::vector<picker::FileEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// Only schemas, protocols and materials map to numbered folders beside the workbook. No folder
// comes from rd, ntd, a differently cased kind, an empty or root workbook path, or an id that is
// .. or holds a slash or backslash. Dots inside an id, as in M..1, are kept.
TEST(ItemFolder, KindsAndIds) {
  struct Case {
    std::string workbook, kind, id;
    std::optional<std::string> folder;
  } cases[] = {
      {"/w/book.xlsm", "schemas", "S-1", "/w/1_Схемы/S-1"},
      {"/w/book.xlsm", "protocols", "P-1", "/w/2_Протоколы/P-1"},
      {"/w/book.xlsm", "materials", "M-1", "/w/3_Материалы/M-1"},
      {"/w/book.xlsm", "materials", "", "/w/3_Материалы"},  // an empty id lists the kind folder
      {"/w/book.xlsm", "rd", "R-1", {}},
      {"/w/book.xlsm", "ntd", "N-1", {}},
      {"/w/book.xlsm", "Schemas", "S-1", {}},
      {"", "schemas", "S-1", {}},
      {"/", "schemas", "S-1", {}},
      {"/w/book.xlsm", "schemas", "..", {}},
      {"/w/book.xlsm", "schemas", "../../etc", {}},
      {"/w/book.xlsm", "schemas", "/etc", {}},
      {"/w/book.xlsm", "schemas", "a\\b", {}},
      {"/w/book.xlsm", "schemas", "M..1", "/w/1_Схемы/M..1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(picker::item_folder(c.workbook, c.kind, c.id), c.folder) << c.kind << " " << c.id;
}

TEST(ListFiles, OrderKindsAndEntries) {
  ScratchFolder dir;
  for (auto name : {"b.pdf", "A.pdf", "ёлка.jpg", "яма.png", "scan.JPEG", "noext", ".hidden", "dot.", "a.PDF"})
    dir.write(name, "1234");
  // Beside the nine files there are a subfolder, a link to b.pdf, a dangling link and a name that
  // is not valid UTF-8. Of these only link.pdf is listed, which gives ten entries.
  dir.write("sub/inner.pdf", "x");
  std::filesystem::create_symlink(dir.path() / "b.pdf", dir.path() / "link.pdf");
  std::filesystem::create_symlink(dir.path() / "missing", dir.path() / "broken.pdf");
  dir.write(std::string("bad\xff.pdf"), "x");
  auto listed = picker::list_folder_files(dir.path().string());
  ASSERT_TRUE(listed) << listed.error();
  // Lower-cased names by UTF-8 bytes: ё (d1 91) comes after я (d1 8f); equal keys keep listing order.
  auto got = names(*listed);
  std::vector<std::string> order = {".hidden", "a.pdf",     "b.pdf",   "dot.",    "link.pdf",
                                    "noext",   "scan.jpeg", "яма.png", "ёлка.jpg"};
  ASSERT_EQ(got.size(), order.size() + 1) << ::testing::PrintToString(got);
  std::vector<std::string> lowered;
  // A.pdf and a.PDF share one sort key, so their relative order is not fixed. Both are mapped to
  // a.pdf and one is removed, leaving the nine expected names.
  for (auto& n : got) lowered.push_back(n == "A.pdf" || n == "a.PDF" ? "a.pdf" : n == "scan.JPEG" ? "scan.jpeg" : n);
  lowered.erase(std::find(lowered.begin(), lowered.end(), "a.pdf"));
  EXPECT_EQ(lowered, order);
  for (const auto& e : *listed) {
    EXPECT_EQ(e.path, (dir.path() / e.name).string());
    if (e.name == "scan.JPEG") {
      EXPECT_EQ(e.ext, "jpeg");
      EXPECT_TRUE(e.is_image);
      EXPECT_EQ(e.size, 4u);
    }
    // A leading or trailing dot gives no extension.
    if (e.name == "noext" || e.name == ".hidden" || e.name == "dot.") {
      EXPECT_EQ(e.ext, "") << e.name;
    }
    if (e.name == "b.pdf") {
      EXPECT_FALSE(e.is_image);
    }
  }
  EXPECT_EQ(picker::file_entries_json({picker::FileEntry{"a \"b\".jpg", "/x/a \"b\".jpg", "jpg", true, 12}}),
            R"([{"name":"a \"b\".jpg","path":"/x/a \"b\".jpg","ext":"jpg","is_image":true,"size":12}])");
}

TEST(ListFiles, MissingAndUnlistableFolders) {
  ScratchFolder dir;
  // A folder that does not exist lists as empty rather than failing, while a path that is a file
  // fails with the OS message.
  auto missing = picker::list_folder_files((dir.path() / "nothing").string());
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
  dir.write("file", "x");
  auto file = picker::list_folder_files((dir.path() / "file").string());
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "Ошибка чтения папки: Not a directory (os error 20)");
}

TEST(ReadFilePreview, MediaTypes) {
  // A known extension decides the type, with case ignored. Otherwise the first bytes decide: the
  // PNG signature, %PDF, FF D8 FF or GIF8, each needing its full prefix, so %PD or FF D8 fall back
  // to application/octet-stream. An unknown extension such as .txt also falls back to the bytes.
  struct Case {
    std::string name;
    std::string bytes;
    std::string type;
  } cases[] = {
      {"picture.dat", "\x89PNG\r\n", "image/png"},
      {"x.png", "%PDF-1.7", "image/png"},  // the extension decides first
      {"x.PDF", "abc", "application/pdf"},
      {"x.JpEg", "", "image/jpeg"},
      {"x.webp", "", "image/webp"},
      {"x.bmp", "", "image/bmp"},
      {"x.gif", "", "image/gif"},
      {"doc", "%PDF", "application/pdf"},
      {"three", "\xFF\xD8\xFF", "image/jpeg"},
      {"two", "\xFF\xD8", "application/octet-stream"},
      {"gif", "GIF89a", "image/gif"},
      {"short", "%PD", "application/octet-stream"},
      {"x.txt", "GIF8", "image/gif"},
      {".png", "%PDF", "application/pdf"},  // ".png" has no extension
  };
  for (const auto& c : cases) {
    ScratchFolder dir;
    dir.write(c.name, c.bytes);
    auto url = picker::read_file_preview((dir.path() / c.name).string());
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(*url, "data:" + c.type + ";base64," + common::base64_encode(c.bytes)) << c.name;
  }
  ScratchFolder dir;
  dir.write("empty", "");
  // An empty file still gives a data URL, just with no payload.
  EXPECT_EQ(*picker::read_file_preview((dir.path() / "empty").string()), "data:application/octet-stream;base64,");
  EXPECT_EQ(picker::read_file_preview((dir.path() / "none").string()).error(),
            "Не удалось прочитать файл: No such file or directory (os error 2)");
  EXPECT_EQ(picker::read_file_preview(dir.path().string()).error(),
            "Не удалось прочитать файл: Is a directory (os error 21)");
}

// A file of several read pieces, the last one short, encodes as one text.
TEST(ReadFilePreview, AFileOfManyPiecesIsOneUrl) {
  ScratchFolder dir;
  std::string bytes = "\x89PNG";
  // After the PNG signature, the filler is the top byte of i times a fixed multiplier, so the
  // bytes vary. It runs until the file is (7 << 20) + 2 = 7,340,034 bytes.
  for (uint32_t i = 0; bytes.size() < (7u << 20) + 2; ++i) bytes += char(i * 2654435761u >> 24);
  dir.write("many", bytes);
  auto url = picker::read_file_preview((dir.path() / "many").string());
  ASSERT_TRUE(url) << url.error();
  // EXPECT_TRUE rather than EXPECT_EQ keeps gtest from printing two multi-megabyte strings on a
  // mismatch.
  EXPECT_TRUE(*url == "data:image/png;base64," + common::base64_encode(bytes));
}

TEST(OpenPath, HandsThePathToTheOpenerAsOneArgument) {
  ScratchFolder dir;
  auto record = dir.path() / "opened.txt";
  auto script = dir.path() / "opener.sh";
  // The script appends its argument count and first argument. A line of 1:path therefore shows
  // that the path arrived as one unaltered argument.
  ScratchFolder::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> '" + record.string() + "'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  setenv("QUOBEL_OPENER", script.c_str(), 1);
  // Spaces, a semicolon, $( ) and quotes would split the path or run commands if it went through a
  // shell. The file also need not exist for open_path to succeed.
  std::string path = dir.path().string() + "/does not exist; $(echo x) 'q'.pdf";
  ASSERT_TRUE(picker::open_path(path));
  // The opener runs on its own; wait for its line.
  std::string line;
  // Polls at most 2000 times, 5 ms apart, about 10 seconds in all.
  for (int i = 0; i < 2000 && line.empty(); ++i) {
    std::ifstream in(record);
    std::getline(in, line);
    if (line.empty()) usleep(5000);
  }
  EXPECT_EQ(line, "1:" + path);
  unsetenv("QUOBEL_OPENER");
  // A path with an embedded NUL byte is refused with an error.
  EXPECT_EQ(picker::open_path(std::string("a\0b", 3)).error(), "file name contained an unexpected NUL byte");
}

}  // namespace
