// `collect_build` end to end: through zt-picker-driver with its "collect-progress" events, and one
// collection at a time. Word files go through a fake converter named by ZT_PICKER_OFFICE_RUNNER.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <thread>

#include "core/collector/single_run.hpp"
#include "driver_process.hpp"
#include "picker/collect_command.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/pdf_builder.hpp"

namespace {

namespace fs = std::filesystem;
using picker_test::ScratchFolder;

// Builds a minimal one-page PDF from four objects: catalog, page tree, a content stream that fills
// a rectangle, and the page. The references 2 0 R, 3 0 R and 4 0 R match the order the objects are
// added in, so the order of these calls must not change.
std::string one_page_pdf() {
  testpdf::Builder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
  b.add(testpdf::stream_body("1 0 0 rg 0 0 100 100 re f"));
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 3 0 R >>");
  return b.build().bytes;
}

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  // Saves the old value, if there was one, so the destructor can put it back; setenv's last
  // argument 1 overwrites a value that is already set.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
    setenv(name, value.c_str(), 1);
  }
  // Puts back the saved value, or unsets the variable when it had none, so later tests see the
  // environment as it was.
  ~ScopedEnv() {
    if (saved_) setenv(name_, saved_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Holds the caller's pointer rather than a copy, so the name must outlive this object; the
  // string literals used here do.
  const char* name_;
  // Empty when the variable was unset at construction.
  std::optional<std::string> saved_;
};

// A fake converter: copies the fixture PDF to where the PDF is wanted, after `before` ran.
fs::path fake_converter(const ScratchFolder& dir, const std::string& before = "") {
  ScratchFolder::write_file(dir.path() / "fixture.pdf", one_page_pdf());
  // The runner is a shell script: it runs `before` as shell text, then copies the fixture PDF to
  // its third argument "$3" and ignores the first two.
  fs::path runner = dir.path() / "fake-office";
  ScratchFolder::write_file(runner,
                            "#!/bin/sh\n" + before + "\ncp '" + (dir.path() / "fixture.pdf").string() + "' \"$3\"\n");
  // Without the execute bit the converter could not be started; owner_all grants read, write and
  // execute to the owner only.
  fs::permissions(runner, fs::perms::owner_all);
  return runner;
}

TEST(CollectBuild, ThroughTheDriverWithProgressEvents) {
  ScratchFolder dir;
  const fs::path folder = dir.path() / "Сборка";
  ScratchFolder::write_file(folder / "1.pdf", one_page_pdf());
  ScratchFolder::write_file(folder / "2.docx", "a Word file");
  ScopedEnv runner("ZT_PICKER_OFFICE_RUNNER", fake_converter(dir).string());
  // The command's args hold a key "args" with the collection's own fields, so the folder sits two
  // levels deep.
  const std::string call = R"({"cmd":"collect_build","args":{"args":{"folder":")" + folder.string() +
                           R"(","duplex":true}}})"
                           "\n";
  picker_test::DriverRun run = picker_test::run_driver({}, call);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string out = (folder / "Сборка.pdf").string();
  // lines[0] holds the window settings and is skipped. Progress starts at done 0 with the
  // preparation step, then sends one event per file with done counting up to total, and the answer
  // comes last. With duplex on, two one-page documents are expected to give pageCount 4.
  EXPECT_EQ(std::vector<std::string>(run.lines.begin() + 1, run.lines.end()),
            (std::vector<std::string>{
                R"({"event":"collect-progress","payload":{"done":0,"total":2,"current":"Подготовка"}})",
                R"({"event":"collect-progress","payload":{"done":1,"total":2,"current":"1.pdf"}})",
                R"({"event":"collect-progress","payload":{"done":2,"total":2,"current":"2.docx"}})",
                R"({"ok":true,"value":{"outputPath":")" + out + R"(","pageCount":4,"fileCount":2}})",
            }));
  // qpdf --check exits 0 only for a PDF it reads without errors; this needs qpdf on PATH.
  EXPECT_EQ(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str()), 0);
}

TEST(CollectBuild, ASecondCollectionWhileOneRunsIsRefused) {
  ScratchFolder dir;
  const fs::path folder = dir.path() / "f";
  ScratchFolder::write_file(folder / "a.docx", "a Word file");
  // The converter says it started, then waits until the test lets it go on.
  const fs::path started = dir.path() / "started", go = dir.path() / "go";
  // The `before` text makes the script touch `started` and then poll for `go` every 0.02 s, which
  // keeps the first collection inside conversion for as long as the test needs.
  ScopedEnv runner("ZT_PICKER_OFFICE_RUNNER", fake_converter(dir, "touch '" + started.string() + "'\nwhile [ ! -e '" +
                                                                      go.string() + "' ]; do sleep 0.02; done")
                                                  .string());
  common::Result<std::string> first;
  // `first` is captured by reference and written on the worker thread; the test reads it only
  // after join.
  std::thread worker([&] { first = picker::run_collection(folder.string(), false, std::nullopt, {}); });
  // The 60-second deadline turns a converter that never starts into a failed assertion instead of
  // a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(started) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(started));
  // The worker is known to be inside the converter here, so this call must meet the running
  // collection.
  auto second = picker::run_collection(folder.string(), false, std::nullopt, {});
  // `go` is written and the worker joined before any assertion on the results, because an early
  // return from an ASSERT with a joinable std::thread would terminate the program.
  ScratchFolder::write_file(go, "");
  worker.join();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), collector::kCollectionRunningText);
  ASSERT_TRUE(first) << first.error();
  // The run is over: the next one may start.
  auto third = picker::run_collection(folder.string(), false, std::nullopt, {});
  EXPECT_TRUE(third) << third.error();
}

// A collection killed while it runs leaves its temporary folder; the next collection removes it.
TEST(CollectBuild, TheNextCollectionRemovesWhatAKilledOneLeft) {
  ScratchFolder dir;
  const fs::path tmp = dir.path() / "tmp";
  fs::create_directories(tmp);
  ScratchFolder::write_file(dir.path() / "killed" / "a.docx", "a Word file");
  ScratchFolder::write_file(dir.path() / "next" / "1.pdf", one_page_pdf());
  // The converter says it started, waits until the test lets it go, and converts nothing.
  const fs::path started = dir.path() / "started", go = dir.path() / "go", ended = dir.path() / "ended";
  const fs::path runner = dir.path() / "fake-office";
  // This converter writes no PDF and exits 1. It touches `ended` only after `go`, so the test can
  // tell when the orphaned script has finished, before the next run starts.
  ScratchFolder::write_file(runner, "#!/bin/sh\ntouch '" + started.string() + "'\nwhile [ ! -e '" + go.string() +
                                        "' ]; do sleep 0.02; done\ntouch '" + ended.string() + "'\nexit 1\n");
  fs::permissions(runner, fs::perms::owner_all);
  ScopedEnv office("ZT_PICKER_OFFICE_RUNNER", runner.string());
  ScopedEnv tmpdir("TMPDIR", tmp.string());
  auto runs_left = [&] {
    return static_cast<size_t>(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()));
  };
  auto wait_for = [](const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(file);
  };

  const fs::path in = dir.path() / "in.jsonl";
  ScratchFolder::write_file(in, R"({"cmd":"collect_build","args":{"args":{"folder":")" +
                                    (dir.path() / "killed").string() +
                                    R"(","duplex":false}}})"
                                    "\n");
  // The driver is started by hand rather than through run_driver, because run_driver waits for the
  // process to exit and this one must be killed mid-run. Standard output goes to /dev/null.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string program = (testsupport::binary_dir() / "bin" / "zt-picker-driver").string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Waiting for the converter to start ensures the killed run has already made its temporary
  // folder.
  const bool converting = wait_for(started);
  ::kill(pid, SIGKILL);
  // Reaping the child before the asserts means the driver is gone when the leftover folder is
  // counted.
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
  ASSERT_TRUE(converting);
  EXPECT_EQ(runs_left(), 1u);  // what the kill left
  // Releasing the orphaned converter and waiting for `ended` keeps it from running alongside the
  // next collection.
  ScratchFolder::write_file(go, "");
  ASSERT_TRUE(wait_for(ended));

  const std::string call = R"({"cmd":"collect_build","args":{"args":{"folder":")" + (dir.path() / "next").string() +
                           R"(","duplex":false}}})"
                           "\n";
  picker_test::DriverRun run = picker_test::run_driver({}, call);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(run.lines.empty());
  // One one-page PDF with duplex off gives pageCount 1.
  EXPECT_NE(run.lines.back().find(R"("pageCount":1)"), std::string::npos) << run.lines.back();
  // Zero entries: the next run removed the killed run's folder as well as its own.
  EXPECT_EQ(runs_left(), 0u);
}

TEST(CollectBuild, AnswersTheOutermostMessageOnly) {
  ScratchFolder dir;
  // The file has a .pdf name but no PDF inside. The expected error is one message naming the path,
  // with nothing from deeper causes added.
  ScratchFolder::write_file(dir.path() / "f" / "a.pdf", "no PDF inside");
  auto result = picker::run_collection((dir.path() / "f").string(), false, std::nullopt, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "не удалось открыть PDF: " + (dir.path() / "f" / "a.pdf").string());
}

}  // namespace
