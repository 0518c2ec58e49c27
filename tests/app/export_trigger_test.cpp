// Background exports with the real writers: files appear after a change and not after a read,
// and a burst of changes coalesces into at most two more runs that end with the last change.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "app/commands.hpp"
#include "app/export_worker.hpp"
#include "common/fs.hpp"
#include "common/sqlite.hpp"
#include "core/project/project_paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// The real export job behind a gate, so a test can keep one run busy while commands go on.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = true;
  int waiting = 0;
  void pass() {
    std::unique_lock<std::mutex> lock(m);
    ++waiting;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    --waiting;
  }
  void set(bool o) {
    std::lock_guard<std::mutex> lock(m);
    open = o;
    cv.notify_all();
  }
  void wait_for_run() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return waiting > 0; });
  }
};

class ExportTrigger : public ::testing::Test {
 protected:
  Gate gate;
  app::ExportWorker exports{[this](const app::ExportJob& job) {
    gate.pass();
    app::run_project_export(job);
  }};
  app::Commands commands{[](const std::string&, const std::string&) {}, exports};
  testsupport::TempDir dir;
  fs::path root = dir / "project";
  fs::path json = root / "database" / "export.json";
  fs::path xlsx = root / "database" / "export.xlsx";

  app::Reply call(std::string_view name, const std::string& args = "{}") {
    app::Reply reply = common::fail("no answer");
    commands.invoke(name, args, [&](app::Reply r) { reply = std::move(r); });
    return reply;
  }
};

TEST_F(ExportTrigger, ChangesExportAndReadsDoNot) {
  ASSERT_TRUE(call("init_project", "{\"rootPath\":" + app::json_text(root.string()) + "}"));
  commands.wait_idle();
  EXPECT_TRUE(fs::is_regular_file(json));
  EXPECT_TRUE(fs::is_regular_file(xlsx));
  EXPECT_EQ(exports.runs(), 1u);

  fs::remove(json);
  fs::remove(xlsx);
  ASSERT_TRUE(call("load_settings"));
  ASSERT_TRUE(call("path_is_directory", "{\"path\":" + app::json_text(root.string()) + "}"));
  ASSERT_TRUE(call("get_app_dir"));
  EXPECT_FALSE(call("save_setting", R"({"key":"a","value":"b"})"));
  commands.wait_idle();
  EXPECT_FALSE(fs::exists(json));
  EXPECT_FALSE(fs::exists(xlsx));

  ASSERT_TRUE(call("refresh_database"));
  commands.wait_idle();
  EXPECT_TRUE(fs::is_regular_file(json));
  EXPECT_TRUE(fs::is_regular_file(xlsx));
}

TEST_F(ExportTrigger, BurstOfChangesEndsWithTheLastChange) {
  ASSERT_TRUE(call("init_project", "{\"rootPath\":" + app::json_text(root.string()) + "}"));
  commands.wait_idle();
  const uint64_t before = exports.runs();

  // Another writer of the catalogue; every change is followed by a command that exports.
  auto conn = common::sql::Connection::open((root / "database" / "velbase.db").string()).value();
  ASSERT_TRUE(conn.exec(
      "INSERT INTO groups(id, section_id, name, is_incoming, folder_path) VALUES "
      "('M-000001','3_Материалы','Бетон',0,'3_Материалы/M001');"
      "INSERT INTO documents(id, group_id, doc_number, status) VALUES ('DOC-000001','M-000001','N-0','verified');"));
  // The first change's export is still running while the other nineteen arrive.
  gate.set(false);
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(common::sql::execute(conn, "UPDATE documents SET doc_number=?1", "N-" + std::to_string(i)));
    ASSERT_TRUE(call("refresh_database"));
    if (i == 1) gate.wait_for_run();
  }
  gate.set(true);
  commands.wait_idle();
  EXPECT_EQ(exports.runs() - before, 2u);
  const std::string text = testsupport::read_file(json);
  EXPECT_NE(text.find("\"N-20\""), std::string::npos) << text;
  EXPECT_EQ(text.find("\"N-19\""), std::string::npos);
}

// One export job on its own: a JSON target that cannot be replaced keeps its content while the
// workbook is still written; a database that cannot be opened writes nothing and reports nothing.
TEST(ExportJob, AFailedJsonStillWritesTheWorkbookAndAMissingDatabaseWritesNothing) {
  testsupport::TempDir dir;
  const fs::path root = dir / "project";
  { auto database = testsupport::open_migrated_project(root); }
  const app::ExportJob job{root.string(), project::database_file_path(root).string()};
  const fs::path json = project::export_json_path(root), xlsx = project::export_xlsx_path(root);
  testsupport::write_file(json, "previous json");
  testsupport::write_file(xlsx, "previous xlsx");
  {
    common::fs::FaultyFileSystem files;
    files.fail_nth(common::fs::Op::Rename, 1);  // the JSON file's rename
    common::fs::ScopedFileSystem scope(files);
    app::run_project_export(job);
  }
  EXPECT_EQ(testsupport::read_file(json), "previous json");
  EXPECT_EQ(testsupport::read_file(json.string() + ".tmp").rfind("{\n  \"format\"", 0), 0u);
  EXPECT_EQ(testsupport::read_file(xlsx).substr(0, 2), "PK");

  const fs::path gone = dir / "gone";
  app::run_project_export(app::ExportJob{gone.string(), (gone / "database" / "velbase.db").string()});
  EXPECT_FALSE(fs::exists(gone));
}

}  // namespace
