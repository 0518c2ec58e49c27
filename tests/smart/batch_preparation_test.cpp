// Preparing a batch from picked files: the working folder, file names, summary, candidates, and a
// failure that leaves nothing of its own behind.
#include "core/smart/batch_preparation.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "common/fs.hpp"
#include "core/catalogue/migrations.hpp"
#include "core/project/project_paths.hpp"
#include "core/smart/smart_split.hpp"
#include "core/smart/smart_store.hpp"
#include "tests/smart/smart_fixture.hpp"
#include "tests/support/pdf_builder.hpp"

namespace {

namespace fs = std::filesystem;
using smarttest::SmartFixture;

const std::string kSection = "3_Материалы";
const std::string kPrefix = "3_Материалы/_Входящие/_smart/";

std::string pdf_with_pages(int pages) {
  testpdf::Builder b;
  testpdf::colour_pages(b, pages);
  return b.build().bytes;
}

// A two-page PDF whose startxref points nowhere: the loader rebuilds its tail.
std::string pdf_with_broken_startxref() {
  std::string bytes = pdf_with_pages(2);
  const auto at = bytes.rfind("startxref\n");
  return bytes.substr(0, at) + "startxref\n999999\n%%EOF\n";
}

class BatchPreparation : public SmartFixture {
 protected:
  fs::path source(const std::string& name, const std::string& bytes) {
    fs::create_directories(picked_.path());
    const fs::path p = picked_.path() / name;
    testpdf::write_file(p, bytes);
    return p;
  }
  std::vector<records::SmartPageCandidate> candidates(const std::string& batch_id) {
    auto list = smart::list_batch_candidates(conn(), batch_id);
    EXPECT_TRUE(list) << list.error();
    return list ? *list : std::vector<records::SmartPageCandidate>{};
  }
  int64_t batch_rows() {
    auto st = common::sql::Statement::prepare(conn(), "SELECT COUNT(*) FROM smart_batches");
    EXPECT_TRUE(st && st->step().value_or(false));
    return st->i64(0).value_or(-1);
  }
  fs::path folder(const std::string& batch_id) { return smart::smart_batch_folder(root(), kSection, batch_id); }
  // Two pictures prepared while the second copy fails; the preparation must fail.
  void prepare_two_failing_at_the_second_copy() {
    common::fs::FaultyFileSystem faulty;
    faulty.fail_nth(common::fs::Op::Copy, 2);
    common::fs::ScopedFileSystem scoped(faulty);
    auto prepared = smart::create_batch_from_files(
        conn(), root(), kSection,
        {source("a.png", "\x89PNG\r\n\x1a\n").string(), source("b.png", "\x89PNG\r\n\x1a\n").string()});
    ASSERT_FALSE(prepared);
  }
  testsupport::TempDir picked_;
};

TEST_F(BatchPreparation, AMixedListGivesTheWorkingFolderFileNamesSummaryAndCandidates) {
  const std::vector<std::string> paths = {
      source("photo.png", "\x89PNG\r\n\x1a\n rest of png").string(),  // 1: image
      source("one.pdf", pdf_with_pages(1)).string(),                  // 2: one-page PDF
      source("three.pdf", pdf_with_pages(3)).string(),                // 3: multi-page PDF
      source("broken.pdf", pdf_with_broken_startxref()).string(),     // 4: repaired PDF
      (picked_.path() / "missing.jpg").string(),                      // 5: missing, skipped
      picked_.path().string(),                                        // 6: a folder, skipped
      source("notes.txt", "plain text").string(),                     // 7: unknown kind
  };
  batch("SB-000041", "confirmed");
  auto prepared = smart::create_batch_from_files(conn(), root(), kSection, paths);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->id, "SB-000042");
  EXPECT_EQ(prepared->status, "prepared");
  EXPECT_EQ(prepared->section_id, kSection);
  EXPECT_EQ(prepared->source_summary, "7 файлов");
  EXPECT_EQ(prepared->created_at, prepared->updated_at);

  const std::string p = kPrefix + "SB-000042/";
  auto list = candidates("SB-000042");
  ASSERT_EQ(list.size(), 1u + 1u + 3u + 2u + 1u);
  struct Expected {
    std::string id, name, stored;
    int index, page;
    bool is_pdf;
  };
  const std::vector<Expected> expected = {
      {"SB-000042-pc0001", "photo.png", p + "SB-000042_1_p01.png", 0, 1, false},
      {"SB-000042-pc0002", "one.pdf", p + "SB-000042_2_p01.pdf", 1, 1, true},
      {"SB-000042-pc0003", "three.pdf", p + "SB-000042_3_source.pdf", 2, 1, true},
      {"SB-000042-pc0004", "three.pdf", p + "SB-000042_3_source.pdf", 2, 2, true},
      {"SB-000042-pc0005", "three.pdf", p + "SB-000042_3_source.pdf", 2, 3, true},
      {"SB-000042-pc0006", "broken.pdf", p + "SB-000042_4_source.pdf", 3, 1, true},
      {"SB-000042-pc0007", "broken.pdf", p + "SB-000042_4_source.pdf", 3, 2, true},
      {"SB-000042-pc0008", "notes.txt", p + "SB-000042_7_p01.bin", 6, 1, false},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    const auto& c = list[i];
    EXPECT_EQ(c.id, expected[i].id);
    EXPECT_EQ(c.source_file_name, expected[i].name);
    EXPECT_EQ(c.stored_path, expected[i].stored);
    EXPECT_EQ(c.source_file_index, expected[i].index);
    EXPECT_EQ(c.source_page_num, expected[i].page);
    EXPECT_EQ(c.is_pdf, expected[i].is_pdf);
    EXPECT_FALSE(c.recognition_json);
    EXPECT_EQ(c.created_at, prepared->created_at);
    const fs::path file = root() / c.stored_path;
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(c.file_size, static_cast<int64_t>(fs::file_size(file)));
  }
  // The multi-page copy is byte for byte; the repaired one is the bytes the loader could read.
  EXPECT_EQ(testpdf::read_file(root() / (p + "SB-000042_3_source.pdf")), testpdf::read_file(paths[2]));
  const std::string repaired = testpdf::read_file(root() / (p + "SB-000042_4_source.pdf"));
  EXPECT_NE(repaired, testpdf::read_file(paths[3]));
  EXPECT_EQ(repaired.find("999999"), std::string::npos);
  // The picked files stay where they were.
  for (size_t i : {0u, 1u, 2u, 3u, 6u}) EXPECT_TRUE(fs::exists(paths[i])) << paths[i];
}

TEST_F(BatchPreparation, SummaryNamesASinglePathAndIdsCountFromOne) {
  auto prepared =
      smart::create_batch_from_files(conn(), root(), kSection, {source("act.png", "\x89PNG\r\n\x1a\n").string()});
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->id, "SB-000001");
  EXPECT_EQ(prepared->source_summary, "act.png (1 файл)");
}

TEST_F(BatchPreparation, RefusalsAndFailuresLeaveNoBatchFolderOrFile) {
  struct Case {
    std::string name;
    std::vector<std::string> bytes_by_file;  // empty text: the path is missing
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"only missing", {""}, std::string(smart::kNoPagesPrepared)},
      {"only a PDF without pages",
       {"%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
        "trailer\n<< /Root 1 0 R >>\n%%EOF\n"},
       ""},
      {"text named .pdf after an image", {"\x89PNG\r\n\x1a\n", "just text"}, "PDF load error (x1.pdf): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths;
    for (size_t i = 0; i < c.bytes_by_file.size(); ++i) {
      const std::string name = "x" + std::to_string(i) + ".pdf";
      if (c.bytes_by_file[i].empty()) paths.push_back((picked_.path() / name).string());
      else paths.push_back(source(name, c.bytes_by_file[i]).string());
    }
    auto prepared = smart::create_batch_from_files(conn(), root(), kSection, paths);
    ASSERT_FALSE(prepared);
    if (!c.error_start.empty()) {
      EXPECT_EQ(prepared.error().substr(0, c.error_start.size()), c.error_start);
    }
    EXPECT_EQ(batch_rows(), 0);
    EXPECT_FALSE(fs::exists(folder("SB-000001")));
  }
  EXPECT_EQ(smart::create_batch_from_files(conn(), root(), kSection, {}).error(), smart::kNoFilesProvided);
}

TEST_F(BatchPreparation, AFailedCopyPartWayRemovesEveryFileOfTheCall) {
  ASSERT_NO_FATAL_FAILURE(prepare_two_failing_at_the_second_copy());
  EXPECT_EQ(batch_rows(), 0);
  EXPECT_FALSE(fs::exists(folder("SB-000001")));
}

// A working folder already there (what a killed preparation left, before the next open removes
// it) is not this call's: a failure takes away the files the call wrote and leaves the rest.
TEST_F(BatchPreparation, AFailureInAWorkingFolderAlreadyThereRemovesOnlyTheCallsFiles) {
  const fs::path existing = folder("SB-000001");
  fs::create_directories(existing);
  testpdf::write_file(existing / "notes.txt", "kept");
  ASSERT_NO_FATAL_FAILURE(prepare_two_failing_at_the_second_copy());
  EXPECT_EQ(batch_rows(), 0);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(existing)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, std::set<std::string>{"notes.txt"});
  EXPECT_EQ(testpdf::read_file(existing / "notes.txt"), "kept");
}

// Only regular files are prepared, reached through links too; a FIFO is passed over at once rather
// than waited on, as are a dangling link and a folder.
TEST_F(BatchPreparation, PathsThatNameNoRegularFileArePassedOver) {
  const fs::path picture = source("picture.png", "\x89PNG\r\n\x1a\n picture");
  const fs::path fifo = picked_.path() / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(picture, picked_.path() / "link.png");
  fs::create_symlink(picked_.path() / "gone.png", picked_.path() / "dangling.png");
  fs::create_directories(picked_.path() / "folder.png");
  auto prepared = smart::create_batch_from_files(
      conn(), root(), kSection,
      {fifo.string(), (picked_.path() / "link.png").string(), (picked_.path() / "dangling.png").string(),
       (picked_.path() / "folder.png").string()});
  ASSERT_TRUE(prepared) << prepared.error();
  auto list = candidates(prepared->id);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].source_file_name, "link.png");
  EXPECT_EQ(list[0].source_file_index, 1);
  EXPECT_EQ(list[0].stored_path, kPrefix + "SB-000001/SB-000001_2_p01.png");
  EXPECT_EQ(testpdf::read_file(root() / list[0].stored_path), "\x89PNG\r\n\x1a\n picture");
  EXPECT_FALSE(fs::is_symlink(root() / list[0].stored_path));
  EXPECT_EQ(list[0].file_size, static_cast<int64_t>(fs::file_size(picture)));
}

TEST_F(BatchPreparation, AFailureNeverTouchesABatchThatExistedBefore) {
  // A row whose id the numbering hands out again (ids compared as text: "SB-9" sorts last).
  batch("SB-9");
  batch("SB-000010");
  const fs::path existing = folder("SB-000010");
  fs::create_directories(existing);
  testpdf::write_file(existing / "SB-000010_1_p01.png", "kept");
  auto prepared =
      smart::create_batch_from_files(conn(), root(), kSection, {source("a.png", "\x89PNG\r\n\x1a\n").string()});
  ASSERT_FALSE(prepared);
  EXPECT_EQ(batch_rows(), 2);
  EXPECT_EQ(testpdf::read_file(existing / "SB-000010_1_p01.png"), "kept");
}

// Two programs on one project, each with its own connection, preparing batches side by side: the
// number is read and taken under one write lock, so neither fails on the other's lock or number,
// and each batch's working folder holds its own files.
TEST_F(BatchPreparation, TwoProgramsPreparingSideBySideNeverShareABatch) {
  constexpr int kEach = 15;
  auto other = catalogue::open_project_database(project::database_file_path(root()).string());
  ASSERT_TRUE(other) << other.error();
  std::map<std::string, std::string> bytes_of;  // source file name -> its bytes
  auto sources = [&](const std::string& prefix) {
    std::vector<std::string> paths;
    for (int i = 0; i < kEach; ++i) {
      const std::string name = prefix + std::to_string(i) + ".png";
      bytes_of[name] = "\x89PNG\r\n\x1a\n " + name;
      paths.push_back(source(name, bytes_of[name]).string());
    }
    return paths;
  };
  const auto first = sources("a");
  const auto second = sources("b");
  auto work = [&](common::sql::Connection& conn, const std::vector<std::string>& paths) {
    std::vector<std::string> errors;
    for (const auto& path : paths)
      if (auto prepared = smart::create_batch_from_files(conn, root(), kSection, {path}); !prepared)
        errors.push_back(prepared.error());
    return errors;
  };
  std::vector<std::string> first_errors, second_errors;
  std::thread side([&] { second_errors = work(other->conn(), second); });
  first_errors = work(conn(), first);
  side.join();

  EXPECT_EQ(first_errors, std::vector<std::string>{});
  EXPECT_EQ(second_errors, std::vector<std::string>{});
  EXPECT_EQ(batch_rows(), 2 * kEach);
  auto st = common::sql::Statement::prepare(
      conn(), "SELECT batch_id, source_file_name, stored_path FROM smart_page_candidates");
  ASSERT_TRUE(st);
  std::set<std::string> batches;
  while (st->step().value_or(false)) {
    const std::string batch_id = *st->text(0), name = *st->text(1), stored = *st->text(2);
    EXPECT_TRUE(batches.insert(batch_id).second) << batch_id << " holds two files";
    EXPECT_EQ(testpdf::read_file(root() / stored), bytes_of[name]) << stored;
  }
  EXPECT_EQ(batches.size(), static_cast<size_t>(2 * kEach));
}

// At open, the working folders no row names go (what a preparation killed before its commit
// left); a folder a batch or a page row still names, one that is not a batch's, and a link to a
// folder outside stay, with all they hold.
TEST_F(BatchPreparation, WorkingFoldersNoRowNamesGoAtOpen) {
  testsupport::TempDir outside;
  testsupport::write_file(outside.path() / "SB-000009" / "keep.png", "outside");
  batch("SB-000001");
  put_group("M-000001", kSection, "Поставка", false);
  put_document("M-000001", {{"p.png", kPrefix + "SB-000003/p.png"}});
  struct Case {
    std::string folder;
    bool stays;
  };
  const Case cases[] = {
      {"SB-000001", true},   // its batch's row
      {"SB-000002", false},  // no row: a preparation killed before its commit
      {"SB-000003", true},   // a page row names a file in it
      {"notes", true},       // not a batch's working folder
  };
  for (const auto& c : cases) put_file(kPrefix + c.folder + "/SB_1_p01.png", "copy");
  put_file("2_Протоколы/_Входящие/_smart/SB-000004/SB_1_p01.png", "copy");
  fs::create_directory_symlink(outside.path() / "SB-000009", root() / kPrefix / "SB-000009");

  std::ostringstream diagnostics;
  EXPECT_EQ(smart::remove_unrecorded_batch_folders(conn(), root(), diagnostics), 2);
  EXPECT_EQ(diagnostics.str(), "");
  for (const auto& c : cases) EXPECT_EQ(fs::exists(root() / kPrefix / c.folder / "SB_1_p01.png"), c.stays) << c.folder;
  EXPECT_FALSE(fs::exists(root() / "2_Протоколы/_Входящие/_smart/SB-000004"));
  EXPECT_TRUE(fs::is_symlink(root() / kPrefix / "SB-000009"));
  EXPECT_EQ(testsupport::read_file(outside.path() / "SB-000009" / "keep.png"), "outside");
  // Nothing left over: nothing to do, and nothing waited for.
  EXPECT_EQ(smart::remove_unrecorded_batch_folders(conn(), root(), diagnostics), 0);
}

// What a discard killed after its commit left (its files, or only its emptied folder) goes at open
// too, while the folders of batches not discarded stay. The discarded row stays as it was. A link
// named as a discarded batch's folder stays, and a link inside a folder that goes is taken away
// itself, never what it leads to.
TEST_F(BatchPreparation, ADiscardedBatchsWorkingFolderGoesAtOpen) {
  testsupport::TempDir outside;
  testsupport::write_file(outside.path() / "SB-000009" / "keep.png", "outside");
  testsupport::write_file(outside.path() / "kept.png", "outside");
  struct Case {
    std::string folder;
    std::string status;
    bool stays;
  };
  const Case cases[] = {
      {"SB-000001", "prepared", true}, {"SB-000002", "recognizing", true}, {"SB-000003", "recognized", true},
      {"SB-000004", "composed", true}, {"SB-000005", "confirmed", true},   {"SB-000006", "discarded", false},
  };
  for (const auto& c : cases) {
    batch(c.folder, c.status);
    put_file(kPrefix + c.folder + "/SB_1_p01.png", "copy");
  }
  fs::create_symlink(outside.path() / "kept.png", root() / kPrefix / "SB-000006" / "link.png");
  batch("SB-000007", "discarded");
  fs::create_directories(root() / kPrefix / "SB-000007");
  batch("SB-000009", "discarded");
  fs::create_directory_symlink(outside.path() / "SB-000009", root() / kPrefix / "SB-000009");

  std::ostringstream diagnostics;
  EXPECT_EQ(smart::remove_unrecorded_batch_folders(conn(), root(), diagnostics), 2);
  EXPECT_EQ(diagnostics.str(), "");
  for (const auto& c : cases) EXPECT_EQ(fs::exists(root() / kPrefix / c.folder / "SB_1_p01.png"), c.stays) << c.folder;
  EXPECT_FALSE(fs::exists(root() / kPrefix / "SB-000006"));
  EXPECT_FALSE(fs::exists(root() / kPrefix / "SB-000007"));
  EXPECT_EQ(testsupport::read_file(outside.path() / "kept.png"), "outside");
  EXPECT_TRUE(fs::is_symlink(root() / kPrefix / "SB-000009"));
  EXPECT_EQ(testsupport::read_file(outside.path() / "SB-000009" / "keep.png"), "outside");
  for (const std::string id : {"SB-000006", "SB-000007"}) {
    auto discarded = smart::get_batch(conn(), id);
    ASSERT_TRUE(discarded && *discarded) << id;
    EXPECT_EQ((*discarded)->status, "discarded");
  }
  EXPECT_EQ(smart::remove_unrecorded_batch_folders(conn(), root(), diagnostics), 0);
}

}  // namespace
