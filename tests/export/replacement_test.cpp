// Replacing the export files: flushed before the rename, the previous file kept on failure, runs
// that overlap take turns, and the snapshot is one consistent read.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "common/fs.hpp"
#include "core/export/catalogue_reads_private.hpp"
#include "core/export/export_files.hpp"
#include "core/export/export_json.hpp"
#include "core/export/export_xlsx.hpp"
#include "export_fixture.hpp"

namespace {

using namespace export_test;
using common::fs::Op;
using project_export::write_export_json;
using project_export::write_export_xlsx;

// The real file system, logging each mutation with the file name it touches.
class RecordingFileSystem : public common::fs::FaultyFileSystem {
 public:
  common::Status write_file(const common::fs::Path& f, std::string_view bytes) override {
    note("write " + f.filename().string());
    return FaultyFileSystem::write_file(f, bytes);
  }
  common::Status sync_file(const common::fs::Path& f) override {
    note("sync " + f.filename().string());
    return FaultyFileSystem::sync_file(f);
  }
  common::Status rename(const common::fs::Path& from, const common::fs::Path& to) override {
    note("rename " + from.filename().string() + " " + to.filename().string());
    return FaultyFileSystem::rename(from, to);
  }
  std::vector<std::string> log;

 private:
  void note(std::string line) {
    std::lock_guard lock(mutex_);
    log.push_back(std::move(line));
  }
  std::mutex mutex_;
};

class ExportReplacement : public ExportDbTest {
 protected:
  void SetUp() override {
    ExportDbTest::SetUp();
    fill_sample_catalogue();
  }
};

TEST_F(ExportReplacement, TheTemporaryFileIsFlushedBeforeItIsRenamed) {
  RecordingFileSystem files;
  common::fs::ScopedFileSystem scope(files);
  ASSERT_TRUE(write_export_json(conn(), json_target()));
  ASSERT_TRUE(write_export_xlsx(conn(), xlsx_target()));
  EXPECT_EQ(files.log,
            (std::vector<std::string>{
                "write export.json.tmp", "sync export.json.tmp", "rename export.json.tmp export.json", "sync database",
                // the workbook writer creates its temporary file itself
                "sync export.xlsx.tmp.xlsx", "rename export.xlsx.tmp.xlsx export.xlsx", "sync database"}));
}

// Which step of which writer fails; the failing file keeps its previous content and the other is
// still written, by the two writers called one after the other whatever the first returned and by
// an export run writing both from one snapshot.
TEST_F(ExportReplacement, AFailingStepKeepsThatFileAndTheOtherIsStillWritten) {
  struct Case {
    const char* name;
    Op op;
    int nth;  // the json writer makes the first call of each op, the workbook writer the next
    bool json_fails;
    const char* temp_left;  // with its new content, or nullptr
  } cases[] = {
      {"json write", Op::Write, 1, true, nullptr},
      {"json sync", Op::Sync, 1, true, "export.json.tmp"},
      {"json rename", Op::Rename, 1, true, "export.json.tmp"},
      {"xlsx sync", Op::Sync, 3, false, "export.xlsx.tmp.xlsx"},
      {"xlsx rename", Op::Rename, 2, false, "export.xlsx.tmp.xlsx"},
  };
  for (bool one_run : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (one_run ? ", one run" : ", two writers"));
      for (const char* f : {"export.json", "export.xlsx", "export.json.tmp", "export.xlsx.tmp.xlsx"})
        std::filesystem::remove(json_target().parent_path() / f);
      write_file(json_target(), "previous json");
      write_file(xlsx_target(), "previous xlsx");
      common::fs::FaultyFileSystem files;
      files.fail_nth(c.op, c.nth);
      common::fs::ScopedFileSystem scope(files);

      common::Status json_result, xlsx_result;
      if (one_run) {
        auto outcome = project_export::write_export_files(conn(), json_target(), xlsx_target());
        json_result = outcome.json;
        xlsx_result = outcome.xlsx;
      } else {
        json_result = write_export_json(conn(), json_target());
        xlsx_result = write_export_xlsx(conn(), xlsx_target());
      }

      auto failed = c.json_fails ? json_result : xlsx_result;
      auto other = c.json_fails ? xlsx_result : json_result;
      ASSERT_FALSE(failed);
      EXPECT_EQ(failed.error(), "Input/output error (os error 5)");
      ASSERT_TRUE(other) << other.error();
      EXPECT_EQ(read_file(c.json_fails ? json_target() : xlsx_target()),
                c.json_fails ? "previous json" : "previous xlsx");
      std::string other_text = read_file(c.json_fails ? xlsx_target() : json_target());
      EXPECT_EQ(other_text.substr(0, 2), c.json_fails ? "PK" : "{\n");
      if (c.temp_left) {
        std::string temp = read_file(json_target().parent_path() / c.temp_left);
        EXPECT_EQ(temp.substr(0, 2), c.json_fails ? "{\n" : "PK");
      }
    }
}

TEST_F(ExportReplacement, OverlappingRunsTakeTurnsOnTheSharedTemporaryFiles) {
  std::vector<std::thread> runs;
  std::mutex mutex;
  std::vector<std::string> errors;
  // Runs of both files from one snapshot among runs of each file alone: all take turns.
  for (int t = 0; t < 6; ++t) {
    runs.emplace_back([&, t] {
      auto database = open_db(db_path());
      auto& conn = database.conn();
      for (int i = 0; i < 3; ++i) {
        std::vector<common::Status> results;
        if (t % 2) {
          auto outcome = project_export::write_export_files(conn, json_target(), xlsx_target());
          results = {outcome.json, outcome.xlsx};
        } else {
          results = {write_export_json(conn, json_target()), write_export_xlsx(conn, xlsx_target())};
        }
        for (const auto& s : results) {
          if (!s) {
            std::lock_guard lock(mutex);
            errors.push_back(s.error());
          }
        }
      }
    });
  }
  for (auto& r : runs) r.join();
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(read_file(json_target()).back(), '}');
}

// Moves a document to another group through a second connection right after the export has read
// the documents of the first group: the export must show it exactly once, where it was.
TEST_F(ExportReplacement, ADocumentMovedDuringTheSnapshotAppearsExactlyOnce) {
  put_group_row(
      GroupRow{.id = "S-000002", .section_id = "1_Схемы", .name = "Z-последняя", .folder_path = "1_Схемы/S002"});
  auto other_database = open_db(db_path());
  auto& other = other_database.conn();
  auto reads = project_export::store_reads(conn());
  auto inner = reads.documents;
  bool moved = false;
  reads.documents = [&](const std::string& group_id) {
    auto docs = inner(group_id);
    if (group_id == "S-000001" && !moved) {
      moved = true;
      auto s = sql::execute(other, "UPDATE documents SET group_id = 'S-000002' WHERE id = 'DOC-000010'");
      EXPECT_TRUE(s) << s.error();
    }
    return docs;
  };
  auto root = project_export::collect_export_data(conn(), reads);
  ASSERT_TRUE(root) << root.error();
  ASSERT_TRUE(moved);
  int seen = 0;
  for (const auto& item : root->schemes) seen += item.quobel_id == "DOC-000010";
  EXPECT_EQ(seen, 1);
  EXPECT_FALSE(conn().in_transaction());
  // The next snapshot sees the move.
  auto after = project_export::collect_export_data(conn());
  ASSERT_TRUE(after);
  EXPECT_EQ(after->schemes.back().quobel_id, "DOC-000010");
  EXPECT_EQ(after->schemes.back().group_id, "S-000002");
}

TEST_F(ExportReplacement, AFailedReadEndsTheReadTransaction) {
  ASSERT_TRUE(conn().exec("DROP TABLE document_pages"));
  auto root = project_export::collect_export_data(conn());
  ASSERT_FALSE(root);
  EXPECT_FALSE(conn().in_transaction());
}

// A run whose read fails writes neither file and answers the read's text for both.
TEST_F(ExportReplacement, AFailedReadOfARunKeepsBothFiles) {
  write_file(json_target(), "previous json");
  write_file(xlsx_target(), "previous xlsx");
  ASSERT_TRUE(conn().exec("DROP TABLE document_pages"));
  auto outcome = project_export::write_export_files(conn(), json_target(), xlsx_target());
  ASSERT_FALSE(outcome.json);
  ASSERT_FALSE(outcome.xlsx);
  EXPECT_EQ(outcome.json.error(), "no such table: document_pages");
  EXPECT_EQ(outcome.xlsx.error(), "no such table: document_pages");
  EXPECT_EQ(read_file(json_target()), "previous json");
  EXPECT_EQ(read_file(xlsx_target()), "previous xlsx");
  EXPECT_FALSE(conn().in_transaction());
}

}  // namespace
