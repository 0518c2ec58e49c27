/*
 * Tests locate_page_file, which searches the project root for a page file whose stored path no
 * longer resolves. It matches the path's file name or the page's own file name without regard to
 * letter case, and rewrites every page row stored with that path to the found path, relative to
 * the root. The fixture writes files under root() and stores documents through
 * insert_document_with_pages, then reads stored paths back in page order. Cases cover path
 * separators, folders the walk skips, depth, files owned by other documents and a failing
 * database. The last test checks the hit limit of find_files_by_name.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/operations/page_locator.hpp"
#include "core/project/file_search.hpp"
#include "tests/catalogue/documents_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using docs_test::make_doc;
using docs_test::make_page;
using Ids = std::vector<std::string>;

class LocatePageFile : public docs_test::StoreTest {
 protected:
  void put_file(const std::string& relative) {
    // The content is never read; only the file's place and name matter.
    fs::path p = root() / fs::path(relative);
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "scan";
  }
  // Stores a document whose pages all name `stored_path`, with the given file name.
  void doc_at(const std::string& id, const std::string& stored_path, int pages = 1, std::string filename = "") {
    std::vector<records::DocumentPage> list;
    for (int i = 1; i <= pages; ++i) {
      auto p = make_page(id, i, stored_path, pages > 1);
      // With an empty filename the page keeps the file name make_page gives it.
      if (!filename.empty()) p.filename = filename;
      list.push_back(p);
    }
    auto r = catalogue::insert_document_with_pages(conn(), make_doc(id), list);
    ASSERT_TRUE(r) << r.error();
  }
  std::optional<std::string> locate(const std::string& stored_path, const fs::path* at = nullptr) {
    // With no folder given the search starts at root(); a failed call fails the test and yields
    // nullopt, so the caller's comparison still runs.
    auto r = operations::locate_page_file(conn(), at ? *at : root(), stored_path);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::nullopt;
  }
  std::string paths_of(const std::string& doc) {
    // Joins the document's stored paths with '|' in page order, so several pages can be compared
    // as one string.
    return text_of(
        "SELECT group_concat(stored_path, '|') FROM (SELECT stored_path FROM document_pages "
        "WHERE document_id = '" +
        doc + "' ORDER BY page_num)");
  }
};

TEST_F(LocatePageFile, MovedFileIsFoundAndEveryPageOfThePathFollows) {
  const std::string old_path = "3_Материалы/M001/DOC-000012_page_01.pdf";
  doc_at("DOC-000012", old_path, 3);
  put_file("3_Материалы/M002/DOC-000012_page_01.pdf");
  // A root with a trailing separator must still give a relative result without a leading
  // separator.
  fs::path with_slash = root().string() + "/";
  EXPECT_EQ(locate(old_path, &with_slash), "3_Материалы/M002/DOC-000012_page_01.pdf");
  const std::string moved = "3_Материалы/M002/DOC-000012_page_01.pdf";
  // All three pages shared the old path, so all three now name the moved file.
  EXPECT_EQ(paths_of("DOC-000012"), moved + "|" + moved + "|" + moved);
}

TEST_F(LocatePageFile, SeparatorsOfTheStoredPath) {
  doc_at("DOC-000001", "3_Материалы\\M001\\a.pdf");
  doc_at("DOC-000002", "3_Материалы/M001/a.pdf");
  put_file("3_Материалы/M009/a.pdf");
  // Passed with "/": only the rows stored with "/" follow.
  EXPECT_EQ(locate("3_Материалы/M001/a.pdf"), "3_Материалы/M009/a.pdf");
  EXPECT_EQ(paths_of("DOC-000001"), "3_Материалы\\M001\\a.pdf");
  EXPECT_EQ(paths_of("DOC-000002"), "3_Материалы/M009/a.pdf");
  // Passed with "\": rows with either form follow, and the new path has "/".
  sql("UPDATE document_pages SET stored_path = '3_Материалы/M001/a.pdf' WHERE document_id = 'DOC-000002'");
  EXPECT_EQ(locate("3_Материалы\\M001\\a.pdf"), "3_Материалы/M009/a.pdf");
  EXPECT_EQ(paths_of("DOC-000001"), "3_Материалы/M009/a.pdf");
  EXPECT_EQ(paths_of("DOC-000002"), "3_Материалы/M009/a.pdf");
}

TEST_F(LocatePageFile, NamesCompareWithoutLetterCase) {
  doc_at("DOC-000012", "3_Материалы/M001/doc-000012_page_01.pdf");
  put_file("2_Протоколы/Старые/DOC-000012_PAGE_01.PDF");
  // The spaces around the passed file name are dropped before comparing.
  EXPECT_EQ(locate("3_Материалы/M001/ doc-000012_page_01.pdf "), "2_Протоколы/Старые/DOC-000012_PAGE_01.PDF");
}

TEST_F(LocatePageFile, PlacesTheWalkDoesNotEnter) {
  doc_at("DOC-000001", "3_Материалы/M001/lost.png");
  struct Case {
    std::string file;
    bool found;
  } cases[] = {
      {"database/lost.png", false},
      {"node_modules/lost.png", false},
      {"3_Материалы/Node_Modules/lost.png", false},
      {"a/.git/lost.png", false},
      {"Build/lost.png", false},
      {"1/2/3/4/5/6/7/8/9/lost.png", false},
      {"1/2/3/4/5/6/7/8/lost.png", true},
      {"lost.png", true},
  };
  for (const auto& c : cases) {
    // Each case starts from a root holding only the database folder, so exactly one copy of the
    // file exists.
    for (auto& entry : fs::directory_iterator(root()))
      if (entry.path().filename() != "database") fs::remove_all(entry.path());
    fs::remove(root() / "database" / "lost.png");
    put_file(c.file);
    auto found = locate("3_Материалы/M001/lost.png");
    if (c.found) {
      EXPECT_EQ(found, c.file);
      // A hit rewrote the stored path; putting it back lets the next case search for the same
      // missing path.
      sql("UPDATE document_pages SET stored_path = '3_Материалы/M001/lost.png'");
    } else {
      EXPECT_EQ(found, std::nullopt) << c.file;
      // A miss leaves the stored row as it was.
      EXPECT_EQ(paths_of("DOC-000001"), "3_Материалы/M001/lost.png") << c.file;
    }
  }
}

TEST_F(LocatePageFile, PageFileNameIsACandidateToo) {
  doc_at("DOC-000001", "3_Материалы/M001/renamed.png", 1, "Original.png");
  put_file("1_Схемы/original.png");
  // The stored path's name matches nothing, so the hit comes from the page's file name, found
  // despite its different letter case.
  EXPECT_EQ(locate("3_Материалы/M001/renamed.png"), "1_Схемы/original.png");
  EXPECT_EQ(paths_of("DOC-000001"), "1_Схемы/original.png");
}

TEST_F(LocatePageFile, PathNoPageStoresIsStillLookedFor) {
  doc_at("DOC-000001", "3_Материалы/M001/a.png");
  put_file("3_Материалы/M005/b.png");
  EXPECT_EQ(locate("3_Материалы/M004/b.png"), "3_Материалы/M005/b.png");
  // No row stores the searched path, so a hit changes no row.
  EXPECT_EQ(paths_of("DOC-000001"), "3_Материалы/M001/a.png");
  EXPECT_EQ(locate("3_Материалы/M004/nothing.png"), std::nullopt);
}

TEST_F(LocatePageFile, PathWithoutFileNameReadsNothing) {
  // With the table gone any query fails, so a successful nullopt for these paths shows no database
  // read happens when the path has no file name.
  sql("DROP TABLE document_pages");
  for (const char* path : {"", "3_Материалы/M001/", "3_Материалы\\M001\\", "3_Материалы/  "}) {
    auto r = operations::locate_page_file(conn(), root(), path);
    ASSERT_TRUE(r) << path << ": " << r.error();
    EXPECT_EQ(*r, std::nullopt) << path;
  }
  // A path with a real file name does reach the database and reports its error.
  EXPECT_FALSE(operations::locate_page_file(conn(), root(), "3_Материалы/M001/a.png"));
}

// Another document's file of the same name is not taken: pointing our page at it would make a
// later delete of our document remove the other's page file.
TEST_F(LocatePageFile, AnotherDocumentsFileIsNotTaken) {
  doc_at("DOC-000001", "3_Материалы/old/scan.pdf", 2);
  // The three found files are claimed by other documents whose paths use a relative form, an
  // absolute form and backslashes; none may be taken.
  doc_at("DOC-000002", "3_Материалы/M001/scan.pdf");
  doc_at("DOC-000003", (root() / "3_Материалы/M002/scan.pdf").string());
  doc_at("DOC-000004", "3_Материалы\\M004\\scan.pdf");
  put_file("3_Материалы/M001/scan.pdf");
  put_file("3_Материалы/M002/scan.pdf");
  put_file("3_Материалы/M004/scan.pdf");
  EXPECT_EQ(locate("3_Материалы/old/scan.pdf"), std::nullopt);
  EXPECT_EQ(paths_of("DOC-000001"), "3_Материалы/old/scan.pdf|3_Материалы/old/scan.pdf");

  // This copy belongs to no document, so it is taken and both pages follow.
  put_file("3_Материалы/M003/scan.pdf");
  EXPECT_EQ(locate("3_Материалы/old/scan.pdf"), "3_Материалы/M003/scan.pdf");
  EXPECT_EQ(paths_of("DOC-000001"), "3_Материалы/M003/scan.pdf|3_Материалы/M003/scan.pdf");
  EXPECT_EQ(paths_of("DOC-000002"), "3_Материалы/M001/scan.pdf");
}

// A project opened under a relative folder name: the walk meets relative paths, while another
// document may name its file absolutely.
TEST_F(LocatePageFile, AnotherDocumentsAbsoluteFileIsNotTakenUnderARelativeRoot) {
  doc_at("DOC-000001", "3_Материалы/old/scan.pdf");
  doc_at("DOC-000002", (root() / "3_Материалы/M002/scan.pdf").string());
  put_file("3_Материалы/M002/scan.pdf");
  const fs::path previous = fs::current_path();
  // The current folder is put back before any ASSERT, since a failed ASSERT returns and would
  // leave the process in the changed folder.
  fs::current_path(root().parent_path());
  const fs::path relative_root = root().filename();
  auto found = operations::locate_page_file(conn(), relative_root, "3_Материалы/old/scan.pdf");
  fs::current_path(previous);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, std::nullopt);
  EXPECT_EQ(paths_of("DOC-000001"), "3_Материалы/old/scan.pdf");
}

TEST(FindFilesByName, KeepsWalkingAFolderPastTheHitLimit) {
  // The process id in the folder name keeps parallel runs apart.
  fs::path dir = fs::temp_directory_path() / ("quobel-find-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  for (int i = 0; i < 20; ++i) std::ofstream(dir / ("f" + std::to_string(i))) << "";
  std::ofstream(dir / "sub" / "f1") << "";
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back("f" + std::to_string(i));
  std::vector<fs::path> hits;
  project::find_files_by_name(dir, names, hits, 0);
  // All 20 files of the start folder count; "sub" is entered only while fewer than 16 hits exist.
  EXPECT_GE(hits.size(), 20u);
  // Directory order is unspecified, so "sub" may be walked before or after the limit, giving 20 or
  // 21 hits.
  EXPECT_LE(hits.size(), 21u);
  std::vector<fs::path> none;
  // A start folder that does not exist gives no hits and no exception.
  project::find_files_by_name(dir / "missing", names, none, 0);
  EXPECT_TRUE(none.empty());
  fs::remove_all(dir);
}

}  // namespace
