/*
 * Gives each test its own temporary directory and a Commands instance whose emitter appends to
 * events under events_mutex and whose export worker only counts runs; SetUp opens a project in
 * that directory through init_project. Tests drive commands with call, ok and error, and wait for
 * background work with settle. They arrange or check rows directly through fresh SQLite
 * connections via conn, scalar and exec, and add_document and add_group insert rows. Members are
 * initialized in declaration order, so the counter, the worker and the event list exist before
 * commands is built with references to them.
 */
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
#include "core/project/project_paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace cattest {

namespace fs = std::filesystem;
using nlohmann::json;

struct Event {
  std::string name;
  std::string payload;
};

class Catalogue : public ::testing::Test {
 public:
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
  // A root name outside ASCII, so commands are exercised with a multibyte path.
  fs::path root = dir / "Проект";

  void SetUp() override { open_project(); }

  void open_project() {
    auto opened = call("init_project", json{{"rootPath", root.string()}});
    ASSERT_TRUE(opened) << opened.error();
    // Settling after opening resets the export count, so the opening's own exports are not counted
    // by a test's first settle.
    settle();
  }

  app::Reply call(std::string_view name, const json& args = json::object()) {
    // This error stays the answer if invoke returns without calling back.
    app::Reply reply = common::fail("no answer");
    commands.invoke(name, args.dump(), [&](app::Reply r) { reply = std::move(r); });
    return reply;
  }
  // The answer's value, failing the test on an error.
  json ok(std::string_view name, const json& args = json::object()) {
    auto reply = call(name, args);
    EXPECT_TRUE(reply) << name << ": " << (reply ? "" : reply.error());
    // json::parse throws if the answer text is not JSON.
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
    // exchange(0) reads and resets in one step, so each settle counts only the exports since the
    // previous one.
    return exports_run.exchange(0);
  }

  // A second connection to the project's database, for arranging and checking rows.
  common::sql::Connection conn() {
    // Each call opens a new connection, and foreign key enforcement is a per-connection setting,
    // so it is switched on every time.
    auto c = common::sql::Connection::open(project::database_file_path(root).string());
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
// Same shape as kPngBytes: the leading bytes with an explicit length, then 64 filler characters.
inline const std::string kJpegBytes = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(64, 'j');

}  // namespace cattest

namespace cattest {

// A document row with page rows naming the given stored paths (page 1, 2, … in order).
struct PageSpec {
  std::string stored_path;
  bool is_pdf = false;
};

// Doubles every single quote and wraps the text in quotes, so it's becomes 'it''s'.
inline std::string sql_text(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// A negative page_count stores the number of pages given, and an empty group_id stores NULL;
// passing a count lets a test store one that disagrees with the page rows.
inline void add_document(Catalogue& c, const std::string& id, const std::string& group_id,
                         const std::vector<PageSpec>& pages, int page_count = -1) {
  auto exec = [&](const std::string& sql) {
    auto conn = c.conn();
    auto done = conn.exec(sql);
    if (!done) throw std::runtime_error(done.error() + " in " + sql);
  };
  exec("INSERT INTO documents (id, group_id, status, page_count, original_name, created_at, updated_at) VALUES (" +
       sql_text(id) + ", " + (group_id.empty() ? "NULL" : sql_text(group_id)) + ", 'pending', " +
       std::to_string(page_count < 0 ? static_cast<int>(pages.size()) : page_count) +
       ", 'scan', '2024-01-01 00:00:00', '2024-01-01 00:00:00')");
  for (size_t i = 0; i < pages.size(); ++i) {
    char num[24];
    // Page ids take the page number padded to two digits: document D gives D-p01 for the first
    // page and D-p10 for the tenth.
    std::snprintf(num, sizeof num, "%02zu", i + 1);
    // clang-format off
    exec("INSERT INTO document_pages (id, document_id, page_num, filename, stored_path, is_pdf, file_size, created_at) "
         "VALUES (" + sql_text(id + "-p" + num) + ", " + sql_text(id) + ", " + std::to_string(i + 1) + ", 'scan', " +
         sql_text(pages[i].stored_path) + ", " + (pages[i].is_pdf ? "1" : "0") + ", 42, '2024-01-01 00:00:00')");
    // clang-format on
  }
}

inline void add_group(Catalogue& c, const std::string& id, const std::string& section, const std::string& name,
                      bool incoming, const std::string& folder = "") {
  auto conn = c.conn();
  // An empty folder is stored as NULL.
  auto done = conn.exec("INSERT INTO groups (id, section_id, name, is_incoming, folder_path) VALUES (" + sql_text(id) +
                        ", " + sql_text(section) + ", " + sql_text(name) + ", " + (incoming ? "1" : "0") + ", " +
                        (folder.empty() ? "NULL" : sql_text(folder)) + ")");
  if (!done) throw std::runtime_error(done.error());
}

}  // namespace cattest
