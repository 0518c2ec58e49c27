// Supplies at scale: one incoming supply of 10,000 one-page documents confirmed, all its documents
// moved into another supply, then that supply deleted, each through its command up to its answer
// (what it leaves for after the answer is shown beside), against renaming the same number of files
// with a bare loop; and listing the group against a bare read of its rows
// (the best of seven runs of each).
//   bench_supply_scale [documents]   (default 10000; everything lives in a fresh temp folder)
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands.hpp"
#include "app/export_worker.hpp"
#include "bench/bench_support.hpp"
#include "common/sqlite.hpp"
#include "core/project/project_paths.hpp"

namespace fs = std::filesystem;
using benchsupport::Clock;
using benchsupport::seconds_since;

namespace {

// The process's user and system CPU time so far: where a command's time went beside its wall time.
struct CpuTimes {
  double user = 0, system = 0;
  static CpuTimes now() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return {secs(u.ru_utime), secs(u.ru_stime)};
  }
};

void write(const fs::path& file, const std::string& bytes) { benchsupport::write_file(file, bytes); }

struct Call {
  app::Commands& commands;
  // The last command's own time, up to its answer: reading the answer here is the bench's work.
  double seconds = 0;
  CpuTimes cpu{};
  // Up to the end of what it left for after its answer (removing files set aside).
  double done_seconds = 0;
  nlohmann::json operator()(std::string_view name, const nlohmann::json& args) {
    std::string out;
    bool fine = false;
    const std::string text = args.dump();
    const CpuTimes cpu_start = CpuTimes::now();
    auto start = Clock::now();
    commands.invoke(name, text, [&](common::Result<std::string> r) {
      seconds = seconds_since(start);
      const CpuTimes cpu_end = CpuTimes::now();
      cpu = {cpu_end.user - cpu_start.user, cpu_end.system - cpu_start.system};
      fine = static_cast<bool>(r);
      out = r ? std::move(*r) : r.error();
    });
    commands.wait_idle();
    done_seconds = seconds_since(start);
    if (!fine) {
      std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(), out.c_str());
      std::exit(1);
    }
    return nlohmann::json::parse(out);
  }
};

// Renaming `count` files of one folder into another, one call each: what any way of moving the
// files costs at the least.
double bare_renames(const fs::path& work, int count) {
  const fs::path from = work / "rename-from";
  const fs::path to = work / "rename-to";
  fs::create_directories(from);
  fs::create_directories(to);
  for (int i = 0; i < count; ++i) write(from / ("Скан " + std::to_string(i) + ".png"), "\x89PNG\r\n\x1a\n");
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const std::string name = "Скан " + std::to_string(i) + ".png";
    fs::rename(from / name, to / name);
  }
  const double seconds = seconds_since(start);
  fs::remove_all(from);
  fs::remove_all(to);
  return seconds;
}

// A bare read of the group's document rows, every column, as the listing reads them.
double bare_rows(const fs::path& project, const std::string& group_id, size_t* rows) {
  auto conn = common::sql::Connection::open(project::database_file_path(project).string());
  if (!conn) return -1;
  auto start = Clock::now();
  auto st = common::sql::Statement::prepare(*conn, "SELECT * FROM documents WHERE group_id = ?1 ORDER BY sort_order");
  if (!st || !st->bind(1, group_id)) return -1;
  *rows = 0;
  for (;;) {
    auto row = st->step();
    if (!row || !*row) break;
    for (int c = 0; c < st->column_count(); ++c) (void)st->column_type(c);
    ++*rows;
  }
  return seconds_since(start);
}

void report(const char* what, const Call& call, double baseline, double goal) {
  std::printf(
      "%s: %.3f s (user %.3f s, system %.3f s; done after %.3f s); bare renames: %.3f s; ratio %.2f (goal "
      "at most %.1f)\n",
      what, call.seconds, call.cpu.user, call.cpu.system, call.done_seconds, baseline, call.seconds / baseline, goal);
}

}  // namespace

int main(int argc, char** argv) {
  const int documents = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10000;
  std::string pattern = (fs::temp_directory_path() / "quobel-bench-supplies-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path work = pattern;

  const fs::path src = work / "src";
  fs::create_directories(src);
  std::vector<std::string> sources;
  for (int i = 0; i < documents; ++i) {
    const fs::path file = src / ("Скан " + std::to_string(i) + ".png");
    write(file, "\x89PNG\r\n\x1a\n" + std::to_string(i));
    sources.push_back(file.string());
  }

  app::ExportWorker exports{[](const app::ExportJob&) {}};  // the export is not what is measured
  app::Commands commands{[](const std::string&, const std::string&) {}, exports};
  Call call{commands};
  const fs::path project = work / "project";
  call("init_project", {{"rootPath", project.string()}});
  const std::string section = "3_Материалы";

  auto imported = call("import_files", {{"sectionId", section}, {"filePaths", sources}, {"intent", "one_group"}});
  const std::string incoming = imported.at(0).at("group_id");
  std::vector<std::string> ids;
  for (const auto& d : imported) ids.push_back(d.at("id"));
  auto other =
      call("import_files", {{"sectionId", section}, {"filePaths", {sources.front()}}, {"intent", "one_group"}});
  const std::string target = other.at(0).at("group_id");
  call("confirm_incoming_supply", {{"groupId", target}});

  // Each baseline is taken just before its operation, so both meet the same load on the machine.
  double renames = bare_renames(work, documents);
  call("confirm_incoming_supply", {{"groupId", incoming}});
  report(("confirm_incoming_supply of " + std::to_string(documents) + " documents").c_str(), call, renames, 2.0);

  // A listing takes milliseconds: the best of several runs of each, taken in turns, says more than one.
  size_t listed = 0, rows = 0;
  double listing = 1e300, bare = 1e300;
  for (int run = 0; run < 7; ++run) {
    listed = call("list_documents", {{"groupId", incoming}}).size();
    listing = std::min(listing, call.seconds);
    bare = std::min(bare, bare_rows(project, incoming, &rows));
  }
  std::printf("list_documents of %zu documents: %.4f s; bare read of %zu rows: %.4f s; ratio %.2f (goal at most 2.0)\n",
              listed, listing, rows, bare, listing / bare);

  renames = bare_renames(work, documents);
  call("move_documents_to_supply", {{"documentIds", ids}, {"groupId", target}});
  report(("move_documents_to_supply of " + std::to_string(documents) + " documents").c_str(), call, renames, 2.0);

  renames = bare_renames(work, documents);
  call("delete_group", {{"groupId", target}});
  report(("delete_group of " + std::to_string(documents + 1) + " documents").c_str(), call, renames, 2.0);

  fs::remove_all(work);
  return 0;
}
