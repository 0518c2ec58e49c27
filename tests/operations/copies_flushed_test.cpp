// Rows naming a copied file commit only after the copy, and the folder entry naming it, have
// reached the disk: a power cut just after the answer cannot leave rows naming an empty or
// cut-short file (the user may already have deleted the original).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/fs.hpp"
#include "core/operations/document_copy.hpp"
#include "core/operations/document_import.hpp"
#include "core/operations/page_move.hpp"
#include "tests/catalogue/groups_fixture.hpp"
#include "tests/support/recording_fs.hpp"
#include "tests/support/temp_dir.hpp"

namespace groups_test {
namespace {

const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p');
// The trailing slash lets a file name be appended directly, giving stored paths in group
// M-000001's folder.
constexpr const char* kSource = "3_Материалы/M001/";

class CopiesFlushedTest : public Groups2Test {};

TEST_F(CopiesFlushedTest, RowsNamingACopyCommitOnlyAfterTheCopyAndItsFolderAreFlushed) {
  testsupport::TempDir outside;
  testsupport::write_file(outside / "скан1.png", kPngBytes);
  testsupport::write_file(outside / "скан2.png", kPngBytes);
  put_group("M-000001", kMaterials, "Источник", false, std::string("3_Материалы/M001"));
  put_group("M-000002", kMaterials, "Цель", false, std::string("3_Материалы/M002"));
  put_file(std::string(kSource) + "паспорт.jpg", "image-1");
  put_file(std::string(kSource) + "общий.jpg", "shared");
  const std::string image = put_document("M-000001", {{"паспорт.jpg", std::string(kSource) + "паспорт.jpg"}});
  // Two page rows name one file, so relocating page 2 or copying this document needs only one file
  // copy.
  const std::string shared = put_document("M-000001", {{"общий.jpg", std::string(kSource) + "общий.jpg"},
                                                       {"общий.jpg", std::string(kSource) + "общий.jpg"}});
  // An empty document in M-000002 that receives the relocated page.
  const std::string target = put_document("M-000002", {});

  struct Case {
    const char* name;
    std::function<common::Status()> run;
    // The number of "copy " entries the log must hold for this case.
    size_t copies;
  };
  // Reduces each operation's differently typed result to a Status that keeps only the error, so
  // all three cases fit one std::function type.
  auto status = [](const auto& r) -> common::Status {
    if (!r) return common::fail(r.error());
    return {};
  };
  // The copy case expects 2 copies: one for image's single page and one for shared, whose two rows
  // name one file.
  const Case cases[] = {
      {"an import",
       [&] {
         return status(operations::import_files(
             conn(), root(), kMaterials, {(outside / "скан1.png").string(), (outside / "скан2.png").string()},
             records::UploadIntent::Inbox, [](uint64_t, uint64_t, std::string_view) {}));
       },
       2},
      {"a copy into another group",
       [&] {
         return status(operations::copy_documents_into_group(conn(), root(), {image, shared}, "M-000002"));
       },
       2},
      {"a page of a shared image moved into another document",
       [&] { return status(operations::relocate_saved_page(conn(), root(), shared, 2, target, {})); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh recording per case keeps each operation's log separate, so indices start at zero.
    testsupport::RecordingFileSystem recording;
    {
      // Commits go into the same log as file operations, so the order of each copy, its syncs and
      // the next commit can be compared by position.
      testsupport::CommitsLogged commits(conn(), recording);
      common::fs::ScopedFileSystem scoped(recording);
      auto done = c.run();
      EXPECT_TRUE(done) << done.error();
    }

    const auto& log = recording.entries;
    size_t copies = 0;
    for (size_t i = 0; i < log.size(); ++i) {
      if (!log[i].starts_with("copy ")) continue;
      ++copies;
      const std::string file = log[i].substr(5);
      // For example, a copy of "3_Материалы/M002/паспорт.jpg" gives the folder "3_Материалы/M002",
      // whose entry for the new name must also be synced.
      const std::string folder = std::filesystem::path(file).parent_path().native();
      // Without a commit after the copy, the two checks below have no point to compare against, so
      // the case stops here.
      ASSERT_NE(std::find(log.begin() + static_cast<std::ptrdiff_t>(i), log.end(), "commit"), log.end()) << file;
      // Both checks search from the copy's own index i, so a sync logged before the copy does not
      // count.
      EXPECT_TRUE(recording.before_next_commit(i, "sync " + file)) << file << " not flushed before its rows commit";
      EXPECT_TRUE(recording.before_next_commit(i, "sync " + folder))
          << folder << " not flushed before the rows naming " << file;
    }
    EXPECT_EQ(copies, c.copies);
  }
}

}  // namespace
}  // namespace groups_test
