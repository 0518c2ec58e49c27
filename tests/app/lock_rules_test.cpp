// The command layer's lock rules, checked on the real bodies: no guarded lock is taken while the
// same thread holds another, and no event is sent while one is held, so a listener that calls back
// into the program finds the database free.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "app/commands.hpp"
#include "app/export_worker.hpp"
#include "app/state.hpp"
#include "common/command/guarded.hpp"
#include "common/fs.hpp"
#include "tests/support/pdf_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

struct Heard {
  std::string name;
  int locks_held = -1;
  std::string database;  // what a listener calling back found: "open", "none" or the lock's error
};

class LockRules : public ::testing::Test {
 protected:
  app::ExportWorker exports{[](const app::ExportJob&) {}};
  std::vector<Heard> heard;
  std::unique_ptr<app::Commands> commands;
  testsupport::TempDir dir;

  void SetUp() override {
    commands = std::make_unique<app::Commands>(
        [this](const std::string& name, const std::string&) {
          Heard h{name, common::command::locks_held_here(), "not tried"};
          // Only tried when nothing is held: taking the database again on this thread would hang.
          if (h.locks_held == 0) {
            auto lock = commands->state().db.lock();
            h.database = !lock ? lock.error() : (**lock ? "open" : "none");
          }
          heard.push_back(std::move(h));
        },
        exports);
    ASSERT_TRUE(call("init_project", json{{"rootPath", (dir / "project").string()}}));
  }

  app::Reply call(std::string_view name, const json& args) {
    app::Reply reply = common::fail("no answer");
    commands->invoke(name, args.dump(), [&](app::Reply r) { reply = std::move(r); });
    return reply;
  }

  fs::path pdf(const std::string& name, int pages) {
    testpdf::Builder b;
    testpdf::colour_pages(b, pages);
    fs::path file = dir / "src" / name;
    testsupport::write_file(file, b.build().bytes);
    return file;
  }
};

TEST_F(LockRules, ImportProgressIsSentWithTheDatabaseReleased) {
  const auto a = pdf("a.pdf", 2), b = pdf("b.pdf", 1);
  auto reply = call("import_files",
                    json{{"sectionId", "1_Схемы"}, {"filePaths", {a.string(), b.string()}}, {"intent", "each_file"}});
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(heard.size(), 3u);
  for (const Heard& h : heard) {
    EXPECT_EQ(h.name, "batch-progress");
    EXPECT_EQ(h.locks_held, 0);
    EXPECT_EQ(h.database, "open");
  }
}

TEST_F(LockRules, ImportThatFailsPartWayStillSendsItsProgressAfterRelease) {
  const auto a = pdf("a.pdf", 1), b = pdf("b.pdf", 1);
  common::fs::FaultyFileSystem faulty;
  faulty.fail_nth(common::fs::Op::Copy, 2);
  common::fs::ScopedFileSystem scoped(faulty);
  auto reply = call("import_files",
                    json{{"sectionId", "1_Схемы"}, {"filePaths", {a.string(), b.string()}}, {"intent", "inbox"}});
  ASSERT_FALSE(reply);
  ASSERT_EQ(heard.size(), 2u);  // "copying" for each file; the failure comes before "done"
  for (const Heard& h : heard) {
    EXPECT_EQ(h.locks_held, 0);
    EXPECT_EQ(h.database, "open");
  }
}

TEST_F(LockRules, CommandsTakeNoLockWhileHoldingAnother) {
  const auto a = pdf("a.pdf", 3);
  const uint64_t before = common::command::nested_locks_taken();
  auto imported =
      call("import_files", json{{"sectionId", "1_Схемы"}, {"filePaths", {a.string()}}, {"intent", "inbox"}});
  ASSERT_TRUE(imported) << imported.error();
  const std::string id = json::parse(*imported)[0]["id"];
  // One page row holding a PDF of three pages: answered page by page, with the project folder.
  auto pages = call("get_document_pages", json{{"docId", id}});
  ASSERT_TRUE(pages) << pages.error();
  EXPECT_EQ(json::parse(*pages).size(), 3u);
  for (const char* name : {"list_sections", "list_pending_documents", "refresh_database"})
    EXPECT_TRUE(call(name, json::object())) << name;
  EXPECT_TRUE(call("delete_document", json{{"docId", id}}));
  commands->wait_idle();
  EXPECT_EQ(common::command::nested_locks_taken(), before);
}

}  // namespace
