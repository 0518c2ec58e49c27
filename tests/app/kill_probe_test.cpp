// The kill probe: each operation that moves files and rows together runs in quobel-driver, which
// is killed (SIGKILL) right after its 1st, 2nd, 3rd ... file-system change or commit, until a run
// gets through. After every kill the project is opened again, by the program's own command table
// in this process, and then it must be whole: the database intact, every page row naming a file
// that shows that row's page, no file that no row names, nothing outside the project touched, the
// export readable. Each trial starts from a copy of a project laid out once for all of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands.hpp"
#include "app/export_worker.hpp"
#include "common/sql_columns.hpp"
#include "core/catalogue/migrations.hpp"
#include "core/operations/file_intent.hpp"
#include "core/project/project_paths.hpp"
#include "tests/app/driver_process.hpp"
#include "tests/support/pdf_builder.hpp"
#include "tests/support/project_on_disk.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::files_under;
using json = nlohmann::json;

// Far more kill points than any operation here reaches; a probe that gets this far is stuck.
constexpr int kMostKillPoints = 300;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8);

std::string pdf_of(int pages) {
  testpdf::Builder b;
  testpdf::colour_pages(b, pages);
  return b.build().bytes;
}

// The colour index (into kPageColours) each template page row shows.
const std::map<std::string, int> kShownColour = {
    {"DOC-000002-p01", 0},
    {"DOC-000002-p02", 1},
    {"DOC-000002-p03", 2},
    {"DOC-000005-p01", 0},
    {"DOC-000005-p02", 1},
    // The smart import's two-page PDF filed whole, the first document it files.
    {"DOC-000004-p01", 0},
    {"DOC-000004-p02", 1},
};

// Two confirmed supplies: M001 with a two-page image document and a three-page PDF whose pages
// three rows share, M002 with a one-page image document, a third group's image in M001, and a composed smart import (a
// two-page PDF and an image, two documents of one supply); with `incoming`, also an incoming supply with an image and a
// two-page PDF, which opening the project confirms.
void lay_out_template(const fs::path& root, bool incoming) {
  testsupport::lay_out_project(root, [&](const auto& sql) {
    auto page = [&](const std::string& doc, int n, const std::string& stored, bool pdf) {
      const std::string name = fs::path(stored).filename().string();
      sql("INSERT INTO document_pages (id, document_id, page_num, filename, stored_path, is_pdf) VALUES ('" + doc +
          "-p0" + std::to_string(n) + "', '" + doc + "', " + std::to_string(n) + ", '" + name + "', '" + stored +
          "', " + (pdf ? "1" : "0") + ")");
    };
    auto document = [&](const std::string& id, const std::string& group, int pages, int order) {
      sql("INSERT INTO documents (id, group_id, status, page_count, sort_order) VALUES ('" + id + "', '" + group +
          "', 'verified', " + std::to_string(pages) + ", " + std::to_string(order) + ")");
    };
    sql("INSERT INTO groups (id, section_id, name, is_incoming, folder_path) VALUES "
        "('M-000001', '3_Материалы', 'Первая', 0, '3_Материалы/M001'), "
        "('M-000002', '3_Материалы', 'Вторая', 0, '3_Материалы/M002')");
    testsupport::write_file(root / "3_Материалы/M001/лист1.png", kPng + "one");
    testsupport::write_file(root / "3_Материалы/M001/лист2.png", kPng + "two");
    testsupport::write_file(root / "3_Материалы/M001/пакет.pdf", pdf_of(3));
    testsupport::write_file(root / "3_Материалы/M002/цель.png", kPng + "target");
    document("DOC-000001", "M-000001", 2, 0);
    page("DOC-000001", 1, "3_Материалы/M001/лист1.png", false);
    page("DOC-000001", 2, "3_Материалы/M001/лист2.png", false);
    document("DOC-000002", "M-000001", 3, 1);
    for (int n = 1; n <= 3; ++n) page("DOC-000002", n, "3_Материалы/M001/пакет.pdf", true);
    document("DOC-000003", "M-000002", 1, 0);
    page("DOC-000003", 1, "3_Материалы/M002/цель.png", false);
    // A group whose folder is M001 too: deleting M-000001 takes its files one by one, while M002,
    // holding only M-000002's file, goes whole with its group. Its id leaves the numbering as it is.
    sql("INSERT INTO groups (id, section_id, name, is_incoming, folder_path) VALUES "
        "('M-000004', '3_Материалы', 'Соседняя', 0, '3_Материалы/M001')");
    testsupport::write_file(root / "3_Материалы/M001/сосед.png", kPng + "neighbour");
    document("DOC-000000", "M-000004", 1, 0);
    page("DOC-000000", 1, "3_Материалы/M001/сосед.png", false);
    const std::string smart = "3_Материалы/_Входящие/_smart/SB-000001/";
    testsupport::write_file(root / (smart + "SB-000001_1_source.pdf"), pdf_of(2));
    testsupport::write_file(root / (smart + "SB-000001_2_p01.png"), kPng + "smart");
    sql("INSERT INTO smart_batches (id, section_id, status) VALUES ('SB-000001', '3_Материалы', 'composed')");
    for (const auto& [id, index, num, file, pdf] : std::vector<std::tuple<std::string, int, int, std::string, bool>>{
             {"SB-000001-pc0001", 0, 1, "SB-000001_1_source.pdf", true},
             {"SB-000001-pc0002", 0, 2, "SB-000001_1_source.pdf", true},
             {"SB-000001-pc0003", 1, 1, "SB-000001_2_p01.png", false}})
      sql("INSERT INTO smart_page_candidates (id, batch_id, source_file_name, source_file_index, source_page_num, "
          "stored_path, is_pdf) VALUES ('" +
          id + "', 'SB-000001', '" + file + "', " + std::to_string(index) + ", " + std::to_string(num) + ", '" + smart +
          file + "', " + (pdf ? "1" : "0") + ")");
    sql("INSERT INTO smart_document_drafts (id, batch_id, page_candidate_ids_json, sort_order) VALUES "
        "('SB-000001-dd0001', 'SB-000001', '[\"SB-000001-pc0001\",\"SB-000001-pc0002\"]', 0), "
        "('SB-000001-dd0002', 'SB-000001', '[\"SB-000001-pc0003\"]', 1)");
    sql("INSERT INTO smart_supply_drafts (id, batch_id, document_draft_ids_json, sort_order) VALUES "
        "('SB-000001-sd0001', 'SB-000001', '[\"SB-000001-dd0001\",\"SB-000001-dd0002\"]', 0)");
    if (incoming) {
      sql("INSERT INTO groups (id, section_id, name, is_incoming, folder_path) VALUES "
          "('M-000003', '3_Материалы', 'Входящая', 1, '3_Материалы/_Входящие')");
      testsupport::write_file(root / "3_Материалы/_Входящие/вх.png", kPng + "incoming");
      testsupport::write_file(root / "3_Материалы/_Входящие/вх.pdf", pdf_of(2));
      document("DOC-000004", "M-000003", 1, 0);
      page("DOC-000004", 1, "3_Материалы/_Входящие/вх.png", false);
      document("DOC-000005", "M-000003", 2, 1);
      for (int n = 1; n <= 2; ++n) page("DOC-000005", n, "3_Материалы/_Входящие/вх.pdf", true);
    }
  });
}

void copy_tree(const fs::path& from, const fs::path& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

using Colour = std::array<int, 3>;

// The colour at the middle of each page of the PDF as pdftoppm renders it, in page order; empty
// when it cannot render the file. One run renders the whole file.
std::vector<Colour> page_colours(const fs::path& pdf, const fs::path& scratch) {
  const fs::path folder = scratch / "render";
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::vector<std::string> argv_text = {"pdftoppm", "-r", "9", pdf.string(), (folder / "p").string()};
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start pdftoppm");
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  // Pages come as p-N.ppm (N padded to the width of the last number).
  std::map<int, Colour> by_page;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().stem().string();
    const std::string ppm = testsupport::read_file(entry.path());
    std::istringstream in(ppm);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    if (magic != "P6" || w <= 0 || h <= 0) return {};
    in.get();
    const size_t at = static_cast<size_t>(in.tellg()) + (static_cast<size_t>(h / 2 * w + w / 2)) * 3;
    if (at + 3 > ppm.size()) return {};
    by_page[std::stoi(name.substr(name.rfind('-') + 1))] = {static_cast<unsigned char>(ppm[at]),
                                                            static_cast<unsigned char>(ppm[at + 1]),
                                                            static_cast<unsigned char>(ppm[at + 2])};
  }
  std::vector<Colour> out;
  for (const auto& [page, colour] : by_page) {
    if (page != static_cast<int>(out.size()) + 1) return {};
    out.push_back(colour);
  }
  return out;
}

// Opens the project as the program does when it starts on it (settling what a kill left, then
// exporting), in this process: the answer's error, or empty.
std::string open_again(const fs::path& root) {
  std::string failure = "init_project gave no answer";
  app::ExportWorker exports{app::run_project_export};
  app::Commands commands{[](const std::string&, const std::string&) {}, exports};
  commands.invoke("init_project", json{{"rootPath", root.string()}}.dump(),
                  [&](common::command::Reply r) { failure = r ? "" : r.error(); });
  commands.wait_idle();
  return failure;
}

bool near(const Colour& a, const Colour& b) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > 40) return false;
  return true;
}

struct Scenario {
  const char* name;
  bool incoming;  // the template has an incoming supply, which opening the project confirms
  std::string calls;
};

std::string call(const std::string& cmd, const json& args) { return json{{"cmd", cmd}, {"args", args}}.dump() + "\n"; }

class KillProbe : public ::testing::Test {
 protected:
  testsupport::TempDir work;
  testsupport::TempDir outside;  // the files an import reads; never to change

  // The project after a run killed at `n` (or a run that got through) and one more open.
  std::string check_project(const fs::path& root, const std::map<fs::path, std::string>& sources) {
    std::vector<std::string> faults;
    auto database = catalogue::open_project_database(project::database_file_path(root).string());
    if (!database) return "open: " + database.error();
    auto& conn = database->conn();
    auto integrity = common::sql::query_one<std::string>(conn, "PRAGMA integrity_check");
    if (!integrity || *integrity != "ok")
      faults.push_back("integrity: " + (integrity ? *integrity : integrity.error()));

    std::set<std::string> named;
    std::map<fs::path, std::vector<Colour>> rendered;
    auto st = common::sql::Statement::prepare(conn, "SELECT id, stored_path, page_num, is_pdf FROM document_pages");
    if (!st) return st.error();
    for (;;) {
      auto row = st->step();
      if (!row) return row.error();
      if (!*row) break;
      const std::string id = *st->text(0), stored = *st->text(1);
      const int page_num = *st->i32(2);
      const bool is_pdf = *st->boolean(3);
      named.insert(stored);
      const fs::path file = project::resolve_stored_path(root, stored);
      if (!fs::is_regular_file(file)) {
        faults.push_back(id + " names a missing file " + stored);
        continue;
      }
      if (!is_pdf) continue;
      auto [at, fresh] = rendered.try_emplace(file);
      if (fresh) at->second = page_colours(file, work.path());
      const std::vector<Colour>& pages = at->second;
      // A page cut out of a PDF is a file of one page, whatever its place in its new document.
      const Colour* colour = page_num >= 1 && static_cast<size_t>(page_num) <= pages.size()
                                 ? &pages[static_cast<size_t>(page_num - 1)]
                             : pages.size() == 1 ? &pages[0]
                                                 : nullptr;
      if (!colour) {
        faults.push_back(id + " names page " + std::to_string(page_num) + " that " + stored + " lacks");
        continue;
      }
      if (auto shown = kShownColour.find(id); shown != kShownColour.end()) {
        const auto& c = testpdf::kPageColours[static_cast<size_t>(shown->second)];
        if (!near(*colour, {c[0], c[1], c[2]}))
          faults.push_back(id + " shows another page (page " + std::to_string(page_num) + " of " + stored + ")");
      }
    }
    // The smart import's working files are named by its page candidates until it is filed.
    auto candidates = common::sql::Statement::prepare(conn,
                                                      "SELECT stored_path FROM smart_page_candidates WHERE batch_id IN "
                                                      "(SELECT id FROM smart_batches WHERE status <> 'confirmed')");
    if (!candidates) return candidates.error();
    while (candidates->step().value_or(false)) named.insert(*candidates->text(0));
    std::error_code ec;
    for (const auto& file : files_under(root))
      if (!named.contains(file)) faults.push_back("no row names " + file);
    // Nothing in a working folder outlives its batch: a folder, even an empty one, is left only of
    // a batch that is still recorded and not discarded.
    for (std::string_view section : project::kSectionFolders) {
      const fs::path smart = root / section / project::kIncomingFolder / "_smart";
      for (auto it = fs::directory_iterator(smart, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        auto status = common::sql::query_optional<std::string>(conn, "SELECT status FROM smart_batches WHERE id = ?1",
                                                               it->path().filename().string());
        if (!status) return status.error();
        if (!*status || **status == "discarded")
          faults.push_back("left of a discarded or missing batch: " +
                           it->path().lexically_relative(root).generic_string());
      }
      ec.clear();
    }
    for (auto it = fs::directory_iterator(root / "database" / "intents", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
      faults.push_back("unsettled record " + it->path().filename().string());
    for (const auto& [file, bytes] : sources)
      if (testsupport::read_file(file) != bytes) faults.push_back("outside file changed: " + file.string());
    const std::string exported = testsupport::read_file(project::export_json_path(root));
    if (json::parse(exported, nullptr, false).is_discarded()) faults.push_back("export.json unreadable");

    std::string out;
    for (const auto& f : faults) out += f + "\n";
    return out;
  }

  // The two projects every trial starts from, laid out once for the whole suite.
  static inline testsupport::TempDir* templates = nullptr;
  static void SetUpTestSuite() {
    templates = new testsupport::TempDir;
    lay_out_template(*templates / "plain", false);
    lay_out_template(*templates / "incoming", true);
  }
  static void TearDownTestSuite() {
    delete templates;
    templates = nullptr;
  }

  void probe(const Scenario& s, const std::map<fs::path, std::string>& sources = {}) {
    SCOPED_TRACE(s.name);
    const fs::path tpl = *templates / (s.incoming ? "incoming" : "plain");
    bool got_through = false;
    for (int n = 1; n <= kMostKillPoints && !got_through; ++n) {
      const fs::path root = work / (std::string(s.name) + "-" + std::to_string(n));
      copy_tree(tpl, root);
      auto run = drivertest::run_driver({"--project", root.string()}, s.calls, nullptr,
                                        {"QUOBEL_KILL_AT=" + std::to_string(n)});
      got_through = run.status != -1;
      if (got_through) {
        // No kill point left: the operation itself must have succeeded.
        ASSERT_EQ(run.status, 0) << run.err;
        for (const auto& line : run.lines) {
          if (line.rfind("{\"event\"", 0) != 0) {
            EXPECT_EQ(line.rfind("{\"ok\":true", 0), 0u) << line;
          }
        }
      }
      const std::string reopened = open_again(root);
      ASSERT_EQ(reopened, "") << "killed at " << n;
      EXPECT_EQ(check_project(root, sources), "") << "killed at " << n;
      fs::remove_all(root);
    }
    EXPECT_TRUE(got_through) << "the operation still had kill points after " << kMostKillPoints;
  }
};

// A second program opens the project just as the first has made the record of its operation and
// not yet locked it: the record must not be taken for a leftover, so that when the first is killed
// later in the operation (at each point in turn) the next open still settles its steps. The second
// program's open is played here by settling records on a connection of this process: a whole
// open would first wait for the write lock the first program holds.
TEST_F(KillProbe, ARecordBeingMadeIsLeftToItsProgram) {
  const std::string calls =
      call("move_saved_page", {{"sourceDocumentId", "DOC-000001"}, {"pageNum", 1}, {"targetGroupId", "M-000002"}});
  const fs::path fifo = work / "hold";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  bool got_through = false;
  int held_runs = 0;
  for (int n = 1; n <= kMostKillPoints && !got_through; ++n) {
    SCOPED_TRACE("killed at " + std::to_string(n));
    const fs::path root = work / ("held-" + std::to_string(n));
    copy_tree(*templates / "plain", root);
    int ended[2];
    ASSERT_EQ(::pipe2(ended, O_CLOEXEC), 0);
    drivertest::DriverRun run;
    std::string failure;
    std::thread first([&] {
      try {
        run = drivertest::run_driver(
            {"--project", root.string()}, calls, nullptr,
            {"QUOBEL_KILL_AT=" + std::to_string(n), "QUOBEL_HOLD_AT=record_made", "QUOBEL_HOLD_FIFO=" + fifo.string()});
      } catch (const std::exception& e) {
        failure = e.what();
      }
      ::close(ended[1]);
    });
    // The first program either reaches the hold (it opens the FIFO for writing and closes it) or
    // is killed before it.
    const int reading = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    pollfd waits[2] = {{reading, POLLIN, 0}, {ended[0], POLLIN, 0}};
    while (::poll(waits, 2, -1) < 0 && errno == EINTR) {
    }
    const bool held = waits[0].revents != 0;
    ::close(reading);
    if (held) {
      ++held_runs;
      auto second = catalogue::open_project_database(project::database_file_path(root).string());
      EXPECT_TRUE(second) << second.error();
      std::ostringstream diagnostics;
      if (second) operations::settle_file_intents(second->conn(), root, diagnostics);
      EXPECT_EQ(diagnostics.str(), "");
      const int release = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      ::close(release);
    }
    first.join();
    ::close(ended[0]);
    ASSERT_EQ(failure, "");
    got_through = run.status != -1;
    if (got_through) {
      ASSERT_EQ(run.status, 0) << run.err;
      for (const auto& line : run.lines)
        if (line.rfind("{\"event\"", 0) != 0) EXPECT_EQ(line.rfind("{\"ok\":true", 0), 0u) << line;
    }
    ASSERT_EQ(open_again(root), "");
    EXPECT_EQ(check_project(root, {}), "");
    fs::remove_all(root);
  }
  EXPECT_TRUE(got_through) << "the operation still had kill points after " << kMostKillPoints;
  EXPECT_GT(held_runs, 0) << "the program was never held as its record was made";
}

TEST_F(KillProbe, ConfirmingASupplyAtOpen) { probe({"confirm", true, ""}); }

TEST_F(KillProbe, MovingDocuments) {
  probe({"move", false,
         call("move_documents_to_supply", {{"documentIds", {"DOC-000001", "DOC-000002"}}, {"groupId", "M-000002"}})});
}

TEST_F(KillProbe, MovingPages) {
  probe({"page-cut", false,
         call("move_saved_page",
              {{"sourceDocumentId", "DOC-000002"}, {"pageNum", 2}, {"targetDocumentId", "DOC-000003"}})});
  probe({"page-new", false,
         call("move_saved_page", {{"sourceDocumentId", "DOC-000001"}, {"pageNum", 1}, {"targetGroupId", "M-000002"}})});
}

TEST_F(KillProbe, FilingASmartImport) {
  probe({"smart", false, call("confirm_smart_batch", {{"batchId", "SB-000001"}})});
  probe({"smart-group", false,
         call("confirm_smart_batch_into_group", {{"batchId", "SB-000001"}, {"targetGroupId", "M-000002"}})});
}

// A discard killed after its commit leaves copies of a batch no longer listed: the next open
// removes them.
TEST_F(KillProbe, DiscardingASmartImport) {
  probe({"discard", false, call("discard_smart_batch", {{"batchId", "SB-000001"}})});
}

TEST_F(KillProbe, CopyingDocuments) {
  probe({"copy", false,
         call("copy_documents_to_supply",
              {{"documentIds", {"DOC-000001", "DOC-000002"}}, {"targetGroupId", "M-000002"}})});
}

TEST_F(KillProbe, Deleting) {
  probe({"delete-group", false, call("delete_group", {{"groupId", "M-000001"}})});
  probe({"delete-group-whole-folder", false, call("delete_group", {{"groupId", "M-000002"}})});
  probe({"delete-document", false, call("delete_document", {{"docId", "DOC-000002"}})});
}

TEST_F(KillProbe, Importing) {
  const std::map<fs::path, std::string> sources = {{outside / "скан.png", kPng + "scan"},
                                                   {outside / "пачка.pdf", pdf_of(2)}};
  for (const auto& [file, bytes] : sources) testsupport::write_file(file, bytes);
  probe({"import", false,
         call("import_files", {{"sectionId", "3_Материалы"},
                               {"filePaths", {(outside / "скан.png").string(), (outside / "пачка.pdf").string()}},
                               {"intent", "one_group"}})},
        sources);
}

// A preparation killed before its commit leaves copies in a working folder no batch names: the
// next open removes them (the project check finds every file named).
TEST_F(KillProbe, PreparingASmartImport) {
  const std::map<fs::path, std::string> sources = {
      {outside / "скан.png", kPng + "scan"}, {outside / "пачка.pdf", pdf_of(2)}, {outside / "лист.pdf", pdf_of(1)}};
  for (const auto& [file, bytes] : sources) testsupport::write_file(file, bytes);
  probe(
      {"prepare", false,
       call("prepare_smart_batch",
            {{"sectionId", "3_Материалы"},
             {"filePaths",
              {(outside / "скан.png").string(), (outside / "пачка.pdf").string(), (outside / "лист.pdf").string()}}})},
      sources);
}

}  // namespace
