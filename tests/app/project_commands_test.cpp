// The project commands in process: opening a project folder, refreshing it, the settings pair and
// the folder test, and which of them start a background export.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "app/commands.hpp"
#include "app/export_worker.hpp"
#include "app/state.hpp"
#include "common/sql_columns.hpp"
#include "common/sqlite.hpp"
#include "core/project/project_paths.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_clock.hpp"

namespace {

namespace fs = std::filesystem;

// Turns a path into JSON string text; used both to build arguments and to compare replies, since
// init_project and get_app_dir answer with the path as a JSON string.
std::string quoted(const fs::path& p) { return app::json_text(p.string()); }

// Records every export job instead of writing files.
struct JobLog {
  // The export callback appends and exports_done reads, and both take m, so the list is never read
  // while it is being appended to.
  std::mutex m;
  std::vector<app::ExportJob> jobs;
  void add(const app::ExportJob& j) {
    std::lock_guard<std::mutex> lock(m);
    jobs.push_back(j);
  }
};

class ProjectCommands : public ::testing::Test {
 protected:
  JobLog log;
  // Members are built in declaration order, so log exists before this callback can reach it, and
  // exports exists before commands takes it; the order of log, exports and commands must stay.
  app::ExportWorker exports{[this](const app::ExportJob& j) { log.add(j); }};
  app::Commands commands{[](const std::string&, const std::string&) {}, exports};
  testsupport::TempDir dir;

  // The reply starts as a "no answer" failure, so a command whose callback has not run by the time
  // invoke returns shows up as that error rather than as success.
  app::Reply call(std::string_view name, const std::string& args = "{}") {
    app::Reply reply = common::fail("no answer");
    commands.invoke(name, args, [&](app::Reply r) { reply = std::move(r); });
    return reply;
  }
  app::Reply open(const fs::path& root) { return call("init_project", "{\"rootPath\":" + quoted(root) + "}"); }
  // Waits for the commands to go idle before counting, so an export queued by the last command is
  // counted; the count is read under the log's mutex.
  size_t exports_done() {
    commands.wait_idle();
    std::lock_guard<std::mutex> lock(log.m);
    return log.jobs.size();
  }
  // Reads the open database's path through with_db; only meaningful once a project is open, since
  // with_db fails with "DB not initialized" before that.
  std::string current_db_path() {
    return app::with_db(commands.state(),
                        [](catalogue::ProjectDatabase& d) -> common::Result<std::string> { return d.path(); })
        .value();
  }
};

// Opens its own connection to the file and returns column 0 of the first row; a query with no row
// fails the step expectation.
int64_t count(const fs::path& db_file, const std::string& sql) {
  auto conn = common::sql::Connection::open(db_file.string()).value();
  auto st = common::sql::Statement::prepare(conn, sql).value();
  EXPECT_TRUE(st.step().value());
  return st.i64(0).value();
}

// With nothing opened, the command, copy_project_root and with_db each refuse with their own
// message, and no export is started.
TEST_F(ProjectCommands, GuardsBeforeAProjectIsOpen) {
  EXPECT_EQ(call("refresh_database").error(), "Project not initialized");
  EXPECT_EQ(app::copy_project_root(commands.state()).error(), "Project not initialized");
  auto db_only = app::with_db(commands.state(), [](catalogue::ProjectDatabase&) -> common::Status { return {}; });
  EXPECT_EQ(db_only.error(), "DB not initialized");
  EXPECT_EQ(exports_done(), 0u);
}

// The root does not exist yet, two levels deep: init_project creates it, the database folder and
// the four section folders each with _Входящие, answers with the root, and queues exactly one
// export naming root and catalogue.
TEST_F(ProjectCommands, InitProjectLaysOutTheFolderAndOpensTheDatabase) {
  const fs::path root = dir / "new" / "Объект 1";
  auto r = open(root);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, quoted(root));
  for (const char* sub : {"database", "1_Схемы/_Входящие", "2_Протоколы/_Входящие", "3_Материалы/_Входящие",
                          "4_Рабочая документация/_Входящие"})
    EXPECT_TRUE(fs::is_directory(root / sub)) << sub;
  EXPECT_TRUE(fs::is_regular_file(root / "database" / "velbase.db"));
  EXPECT_EQ(count(root / "database" / "velbase.db", "SELECT count(*) FROM sections"), 4);
  EXPECT_EQ(app::copy_project_root(commands.state()).value(), root.string());
  EXPECT_EQ(current_db_path(), (root / "database" / "velbase.db").string());
  ASSERT_EQ(exports_done(), 1u);
  EXPECT_EQ(log.jobs[0], (app::ExportJob{root.string(), (root / "database" / "velbase.db").string()}));
}

TEST_F(ProjectCommands, InitProjectConfirmsPendingIncomingSupplies) {
  const fs::path root = dir / "p";
  ASSERT_TRUE(project::ensure_project_folders(root));
  {
    // Opened in its own scope so this connection is closed before init_project opens the same
    // file.
    auto database = testsupport::open_migrated_database(root / "database" / "velbase.db");
    ASSERT_TRUE(database.conn().exec(
        "INSERT INTO groups(id, section_id, name, is_incoming, folder_path) VALUES "
        "('M-000001','3_Материалы','Бетон',1,'3_Материалы/_Входящие'),"
        "('M-000002','3_Материалы','Неразобранные',1,'3_Материалы/_Входящие');"
        "INSERT INTO documents(id, group_id) VALUES ('DOC-000001','M-000001'), ('DOC-000002','M-000002');"));
  }
  // stderr is captured only around the open, so the single report line can be compared exactly.
  testing::internal::CaptureStderr();
  auto r = open(root);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(err, "init_project: auto-confirmed incoming supplies: 1\n");
  // Of the two incoming groups, only M-000001 is confirmed (is_incoming 0); M-000002 stays at 1,
  // matching the count of 1 in the report.
  EXPECT_EQ(count(root / "database" / "velbase.db", "SELECT is_incoming FROM groups WHERE id='M-000001'"), 0);
  EXPECT_EQ(count(root / "database" / "velbase.db", "SELECT is_incoming FROM groups WHERE id='M-000002'"), 1);

  // opening it again finds nothing to confirm and says nothing
  testing::internal::CaptureStderr();
  ASSERT_TRUE(open(root));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The working directory is restored right after the open and before any ASSERT, so a failing check
// cannot leave later tests in the temporary folder.
TEST_F(ProjectCommands, AnEmptyRootIsTheCurrentFolder) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  auto r = open("");
  fs::current_path(previous);
  ASSERT_TRUE(r) << r.error();
  // The stored root stays the empty string as given; it is not resolved to an absolute path.
  EXPECT_EQ(*r, "\"\"");
  EXPECT_TRUE(fs::is_regular_file(dir / "database" / "velbase.db"));
  EXPECT_TRUE(fs::is_directory(dir / "3_Материалы" / "_Входящие"));
  EXPECT_EQ(app::copy_project_root(commands.state()).value(), "");
}

// Each refused open leaves the previous project, its database and its export count as they were.
TEST_F(ProjectCommands, RefusalsKeepThePreviousProject) {
  const fs::path first = dir / "first";
  ASSERT_TRUE(open(first));
  const std::string first_db = current_db_path();

  // a file where the folder should be
  const fs::path file = dir / "notes.txt";
  testsupport::write_file(file, "x");
  EXPECT_EQ(open(file).error(), "Project path is not a folder: " + file.string());
  // Refused before anything is made: no database folder appears under the file's path.
  EXPECT_FALSE(fs::exists(dir / "notes.txt" / "database"));

  // a database file that is not a database
  const fs::path broken = dir / "broken";
  // 4096 bytes of 'x' where the catalogue should be; SQLite rejects it with its own message, which
  // init_project passes on.
  testsupport::write_file(broken / "database" / "velbase.db", std::string(4096, 'x'));
  auto r = open(broken);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "file is not a database");

  EXPECT_EQ(app::copy_project_root(commands.state()).value(), first.string());
  EXPECT_EQ(current_db_path(), first_db);
  EXPECT_EQ(exports_done(), 1u);  // the first opening only
}

// Another program in the middle of a long operation on the project: a smart import's preparation
// holds the write lock from making its folder to its commit, longer than the busy timeout.
class ProjectBesideAnotherProgram : public ProjectCommands {
 protected:
  const fs::path root = dir / "p";
  const fs::path db_file = root / "database" / "velbase.db";
  const fs::path batch_file = root / "3_Материалы" / "_Входящие" / "_smart" / "SB-000001" / "page.pdf";
  // A second connection standing for the other program; it holds the write lock from SetUp until
  // finish_other commits.
  common::sql::Connection other;
  int retries = 0;

  void SetUp() override {
    testsupport::open_migrated_project(root);
    other = common::sql::Connection::open(db_file.string()).value();
    // BEGIN IMMEDIATE takes the write lock without writing anything, so every other writer has to
    // wait.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
    testsupport::write_file(batch_file, "%PDF-1.4");  // made under the lock, its row comes at the commit
  }
  // The batch row and the commit go in one exec, so the row appears at the same moment the lock is
  // released.
  common::Status finish_other() {
    return other.exec("INSERT INTO smart_batches(id, section_id) VALUES ('SB-000001', '3_Материалы'); COMMIT");
  }
  // Each attempt of the open waits 20 ms for the lock instead of the busy timeout's 5 s.
  void watch_open(std::function<void()> on_retry) {
    // The hook copies on_retry, so it still holds it after watch_open returns; each wait that runs
    // out bumps retries and then calls it.
    commands.state().open_wait = {std::chrono::milliseconds(20), [this, on_retry] {
                                    ++retries;
                                    on_retry();
                                  }};
  }
};

// The hook commits on the second retry, so the open succeeds after exactly two waits; the batch
// file written under the lock and its row both survive.
TEST_F(ProjectBesideAnotherProgram, InitProjectWaitsUntilTheOperationEnds) {
  // The other program commits once the open has waited out the lock twice.
  watch_open([this] {
    if (retries == 2) {
      EXPECT_TRUE(finish_other());
    }
  });
  auto r = open(root);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(retries, 2);
  // The operation went on undisturbed: its folder was not taken for a leftover.
  EXPECT_TRUE(fs::is_regular_file(batch_file));
  EXPECT_EQ(count(db_file, "SELECT count(*) FROM smart_batches"), 1);
  EXPECT_EQ(app::copy_project_root(commands.state()).value(), root.string());
  EXPECT_EQ(exports_done(), 1u);
  // The open project's connection waits as every connection does.
  auto timeout = app::with_db(commands.state(), [](catalogue::ProjectDatabase& d) {
    // After the open, the project's connection uses the normal busy timeout, not the 20 ms used
    // while opening.
    return common::sql::query_one<int64_t>(d.conn(), "PRAGMA busy_timeout");
  });
  EXPECT_EQ(timeout.value(), common::sql::Connection::kBusyTimeoutMs);
}

// Each retry moves the test clock on by a minute, so after five retries five minutes have passed
// and the open gives up; the earlier project stays open.
TEST_F(ProjectBesideAnotherProgram, InitProjectGivesUpAfterFiveMinutesAndSaysWhy) {
  testsupport::TestClock clock;
  const fs::path first = dir / "first";
  ASSERT_TRUE(open(first));
  // A minute passes with each attempt; the other program never ends.
  watch_open([&clock] { clock.advance(std::chrono::minutes(1)); });
  auto r = open(root);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Проект занят операцией другой программы, которая не закончилась за 5 минут: откройте его позже");
  EXPECT_EQ(retries, 5);
  EXPECT_EQ(app::copy_project_root(commands.state()).value(), first.string());
  EXPECT_EQ(exports_done(), 1u);  // the first opening only
  // Committing afterwards shows the other program's operation was left intact by the refused open.
  EXPECT_TRUE(finish_other());
  EXPECT_TRUE(fs::is_regular_file(batch_file));
}

// The same folder opened twice still exports twice, and opening b replaces the root, the database
// path and the third job's root.
TEST_F(ProjectCommands, InitProjectReplacesAnOpenProject) {
  const fs::path a = dir / "a", b = dir / "b";
  // Each opening exports; waiting between them keeps a waiting export from absorbing the next.
  ASSERT_TRUE(open(a));
  EXPECT_EQ(exports_done(), 1u);
  ASSERT_TRUE(open(a));  // the same folder again: a second connection, then the first is closed
  EXPECT_EQ(exports_done(), 2u);
  ASSERT_TRUE(open(b));
  EXPECT_EQ(app::copy_project_root(commands.state()).value(), b.string());
  EXPECT_EQ(current_db_path(), (b / "database" / "velbase.db").string());
  EXPECT_EQ(exports_done(), 3u);
  EXPECT_EQ(log.jobs[2].project_root, b.string());
}

// refresh_database remakes the removed section folder with its incoming folder, answers "null" and
// exports once more.
TEST_F(ProjectCommands, RefreshDatabaseRemakesFoldersAndExports) {
  const fs::path root = dir / "p";
  ASSERT_TRUE(open(root));
  EXPECT_EQ(exports_done(), 1u);
  fs::remove_all(root / "2_Протоколы");
  auto r = call("refresh_database");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "null");
  EXPECT_TRUE(fs::is_directory(root / "2_Протоколы" / "_Входящие"));
  EXPECT_EQ(exports_done(), 2u);
}

// A file in place of a section folder makes the refresh fail, and a failed refresh queues no
// export.
TEST_F(ProjectCommands, AFailingRefreshStartsNoExport) {
  const fs::path root = dir / "p";
  ASSERT_TRUE(open(root));
  // a file where a section folder should be
  fs::remove_all(root / "1_Схемы");
  testsupport::write_file(root / "1_Схемы", "x");
  EXPECT_FALSE(call("refresh_database"));
  EXPECT_EQ(exports_done(), 1u);
}

// save_setting refuses every key here, the empty one included; the path tests answer false for
// missing and empty paths; none of these commands exports.
TEST_F(ProjectCommands, SettingsAndFolderTest) {
  testsupport::write_file(dir / "f.txt", "x");
  struct Case {
    const char* name;
    std::string args;
    bool ok;
    std::string text;
  } cases[] = {
      {"load_settings", "{}", true, "{}"},
      {"save_setting", R"({"key":"theme","value":"dark"})", false, "Unknown setting: theme"},
      {"save_setting", R"({"key":"","value":""})", false, "Unknown setting: "},
      {"save_setting", R"({"key":"theme","value":5})", false,
       "invalid args `value` for command `save_setting`: invalid type: integer `5`, expected a borrowed string"},
      {"path_is_directory", "{\"path\":" + quoted(dir.path()) + "}", true, "true"},
      {"path_is_directory", "{\"path\":" + quoted(dir / "f.txt") + "}", true, "false"},
      {"path_is_directory", "{\"path\":" + quoted(dir / "missing") + "}", true, "false"},
      {"path_is_directory", R"({"path":""})", true, "false"},
      {"path_is_file", "{\"path\":" + quoted(dir / "f.txt") + "}", true, "true"},
      {"path_is_file", "{\"path\":" + quoted(dir.path()) + "}", true, "false"},
      {"path_is_file", "{\"path\":" + quoted(dir / "missing") + "}", true, "false"},
      {"path_is_file", R"({"path":""})", true, "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    auto r = call(c.name, c.args);
    if (c.ok) {
      EXPECT_TRUE(r) << r.error();
      // EXPECT does not stop the loop, so this check keeps *r from being read on a failed reply.
      if (r) {
        EXPECT_EQ(*r, c.text);
      }
    } else {
      // *r is only streamed when the expectation fails, that is when r succeeded, so the
      // dereference is valid.
      EXPECT_FALSE(r) << *r;
      if (!r) {
        EXPECT_EQ(r.error(), c.text);
      }
    }
  }
  EXPECT_EQ(exports_done(), 0u);
}

TEST_F(ProjectCommands, GetAppDirIsTheFolderOfTheProgram) {
  auto r = call("get_app_dir");
  ASSERT_TRUE(r);
  // The expected folder comes from /proc/self/exe, which exists only on Linux.
  EXPECT_EQ(*r, quoted(fs::read_symlink("/proc/self/exe").parent_path()));
}

TEST_F(ProjectCommands, PoisonedStateRefusesAndOpensNothing) {
  const fs::path root = dir / "p";
  try {
    // The lock is held while the exception leaves the block; the open below then reports the guard
    // as poisoned.
    auto lock = commands.state().db.lock();
    throw std::runtime_error("a body failed");
  } catch (const std::runtime_error&) {
  }
  // Once poisoned, init_project refuses, no root is stored and no export is queued.
  EXPECT_EQ(open(root).error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(app::copy_project_root(commands.state()).error(), "Project not initialized");
  EXPECT_EQ(exports_done(), 0u);
}

}  // namespace
