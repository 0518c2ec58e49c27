#pragma once
// The program's own command table in process, on a fresh project: calls answer their JSON text or
// error, events are collected in order, and exports are counted instead of written.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "app/commands.hpp"
#include "app/export_worker.hpp"
#include "common/sqlite.hpp"
#include "core/db/project_paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace cattest {

namespace fs = std::filesystem;
using nlohmann::json;

struct Event {
  std::string name;
  std::string payload;
};

class Catalogue : public ::testing::Test {
 protected:
  std::atomic<int> exports_run{0};
  app::ExportWorker exports{[this](const app::ExportJob&) { ++exports_run; }};
  std::mutex events_mutex;
  std::vector<Event> events;
  app::Commands commands{[this](const std::string& name, const std::string& payload) {
                           std::lock_guard<std::mutex> lock(events_mutex);
                           events.push_back({name, payload});
                         },
                         exports};
  testsupport::TempDir dir;
  fs::path root = dir / "Проект";

  void SetUp() override { open_project(); }

  void open_project() {
    auto opened = call("init_project", json{{"rootPath", root.string()}});
    ASSERT_TRUE(opened) << opened.error();
    settle();
  }

  app::Reply call(std::string_view name, const json& args = json::object()) {
    app::Reply reply = common::fail("no answer");
    commands.invoke(name, args.dump(), [&](app::Reply r) { reply = std::move(r); });
    return reply;
  }
  // The answer's value, failing the test on an error.
  json ok(std::string_view name, const json& args = json::object()) {
    auto reply = call(name, args);
    EXPECT_TRUE(reply) << name << ": " << (reply ? "" : reply.error());
    return reply ? json::parse(*reply) : json();
  }
  std::string error(std::string_view name, const json& args = json::object()) {
    auto reply = call(name, args);
    EXPECT_FALSE(reply) << name << " answered " << (reply ? *reply : "");
    return reply ? std::string() : reply.error();
  }

  // Waits for background work and answers how many exports ran since the last settle.
  int settle() {
    commands.wait_idle();
    return exports_run.exchange(0);
  }

  // A second connection to the project's database, for arranging and checking rows.
  common::sql::Connection conn() {
    auto c = common::sql::Connection::open(db::database_file_path(root).string());
    if (!c) throw std::runtime_error(c.error());
    (void)c->exec("PRAGMA foreign_keys=ON");
    return std::move(*c);
  }
  std::string scalar(const std::string& sql) {
    auto c = conn();
    auto st = common::sql::Statement::prepare(c, sql);
    if (!st) throw std::runtime_error(st.error());
    auto row = st->step();
    if (!row || !*row) return "<none>";
    auto text = st->opt_text(0);
    if (text && *text) return **text;
    auto number = st->i64(0);
    return number ? std::to_string(*number) : "<null>";
  }
  void exec(const std::string& sql) {
    auto c = conn();
    auto done = c.exec(sql);
    if (!done) throw std::runtime_error(done.error() + " in " + sql);
  }

  // Imports files (written under dir/src) and answers the stored documents.
  json import(const std::string& section, const std::vector<fs::path>& files, const std::string& intent = "inbox") {
    json paths = json::array();
    for (const auto& f : files) paths.push_back(f.string());
    return ok("import_files", json{{"sectionId", section}, {"filePaths", paths}, {"intent", intent}});
  }
  fs::path source(const std::string& name, std::string_view bytes) {
    fs::path file = dir / "src" / name;
    testsupport::write_file(file, bytes);
    return file;
  }
};

// Leading bytes of each kind, enough for detection.
inline const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p');
inline const std::string kJpegBytes = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(64, 'j');

}  // namespace cattest
