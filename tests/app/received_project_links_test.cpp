// A received project (a folder someone sent, unpacked with its links) that is a copy of the user's
// own project beside it, one of its folders or files replaced by a link to the user's: to the
// user's catalogue, incoming folder, group folder, section folder or page file, or to an ordinary
// folder of the user's. Whatever the received project's commands do, the user's folders keep every
// file and folder byte for byte, none of the user's files is copied into the received project, and
// every page row of the user's catalogue still names its file.
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/sqlite.hpp"
#include "tests/app/driver_process.hpp"
#include "tests/support/project_on_disk.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using drivertest::run_driver;
using nlohmann::json;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr std::string_view kOutside = "Path is outside project root: ";

std::string call(const std::string& cmd, const json& args) { return json{{"cmd", cmd}, {"args", args}}.dump() + "\n"; }

// The answer lines of a run, without its event lines.
std::vector<std::string> answers(const drivertest::DriverRun& run) {
  std::vector<std::string> out;
  for (const auto& line : run.lines)
    if (json::parse(line).contains("ok")) out.push_back(line);
  return out;
}

bool answered_ok(const std::string& line) { return json::parse(line).value("ok", false); }

std::string error_of(const std::string& line) {
  auto answer = json::parse(line);
  return answer.value("ok", true) ? "(ok) " + line : answer["error"].get<std::string>();
}

// A PNG's signature, then whose file it is and where it was laid out: no two page files of a run
// have the same bytes, so a copy of one is known by its bytes wherever it lands.
std::string png(std::string_view owner, std::string_view stored) {
  return fmt::format("\x89PNG\r\n\x1a\n{} {}", owner, stored);
}

struct Extras {
  bool pending = false;  // an incoming supply the open confirms by itself
  bool smart = false;    // a composed smart batch waiting in the materials' working folder
};

struct PageRow {
  const char* document;
  const char* group;
  int num;
  const char* stored;
};

// The project both the user and the sender have: an unsorted incoming group (left incoming by the
// open), two confirmed supplies and two scheme groups, and a document whose two pages show one image.
const std::vector<PageRow> kPages = {
    {"DOC-000001", "M-000001", 1, "3_Материалы/_Входящие/DOC-000001_page_01.png"},
    {"DOC-000002", "M-000002", 1, "3_Материалы/M001/DOC-000002_page_01.png"},
    {"DOC-000003", "M-000002", 1, "3_Материалы/M001/DOC-000003_page_01.png"},
    {"DOC-000003", "M-000002", 2, "3_Материалы/M001/DOC-000003_page_01.png"},
    {"DOC-000004", "M-000003", 1, "3_Материалы/M002/DOC-000004_page_01.png"},
    {"DOC-000006", "S-000001", 1, "1_Схемы/S001/DOC-000006_page_01.png"},
};
const PageRow kPendingPage = {"DOC-000007", "M-000004", 1, "3_Материалы/_Входящие/DOC-000007_page_01.png"};
const std::string kSmartFile = "3_Материалы/_Входящие/_smart/SB-000001/SB-000001_1_p01.png";

void lay_out(const fs::path& root, std::string_view owner, const Extras& extras) {
  std::vector<PageRow> pages = kPages;
  if (extras.pending) pages.push_back(kPendingPage);
  testsupport::lay_out_project(root, [&](const auto& sql) {
    sql("INSERT INTO groups (id, section_id, name, is_incoming, folder_path) VALUES "
        "('M-000001', '3_Материалы', 'Неразобранные', 1, '3_Материалы/_Входящие'), "
        "('M-000002', '3_Материалы', 'Бетон', 0, '3_Материалы/M001'), "
        "('M-000003', '3_Материалы', 'Арматура', 0, '3_Материалы/M002'), "
        "('S-000001', '1_Схемы', 'Фундамент', 0, '1_Схемы/S001'), "
        "('S-000002', '1_Схемы', 'Кровля', 0, '1_Схемы/S002')");
    if (extras.pending)
      sql("INSERT INTO groups (id, section_id, name, is_incoming, folder_path) "
          "VALUES ('M-000004', '3_Материалы', 'Приход', 1, '3_Материалы/_Входящие')");
    std::map<std::string, std::pair<std::string, int>> documents;
    for (const auto& p : pages) {
      documents[p.document].first = p.group;
      ++documents[p.document].second;
    }
    int order = 0;
    for (const auto& [id, d] : documents)
      sql(
          fmt::format("INSERT INTO documents (id, group_id, status, page_count, sort_order) "
                      "VALUES ('{}', '{}', 'verified', {}, {})",
                      id, d.first, d.second, order++));
    for (const auto& p : pages)
      sql(
          fmt::format("INSERT INTO document_pages (id, document_id, page_num, filename, stored_path) "
                      "VALUES ('{0}-p{1:02}', '{0}', {1}, '{2}', '{3}')",
                      p.document, p.num, fs::path(p.stored).filename().string(), p.stored));
    if (extras.smart) {
      sql("INSERT INTO smart_batches (id, section_id, status) VALUES ('SB-000001', '3_Материалы', 'composed')");
      sql("INSERT INTO smart_page_candidates (id, batch_id, source_file_name, source_file_index, source_page_num, "
          "stored_path, is_pdf) VALUES ('SB-000001-pc0001', 'SB-000001', 'scan.png', 0, 1, '" +
          kSmartFile + "', 0)");
      sql("INSERT INTO smart_document_drafts (id, batch_id, page_candidate_ids_json, sort_order) "
          "VALUES ('SB-000001-dd0001', 'SB-000001', '[\"SB-000001-pc0001\"]', 0)");
      sql("INSERT INTO smart_supply_drafts (id, batch_id, document_draft_ids_json, metadata_json, sort_order) "
          "VALUES ('SB-000001-sd0001', 'SB-000001', '[\"SB-000001-dd0001\"]', '{\"supply_name\":\"Смесь\"}', 0)");
    }
  });
  for (const auto& p : pages) testsupport::write_file(root / p.stored, png(owner, p.stored));
  if (extras.smart) testsupport::write_file(root / kSmartFile, png(owner, kSmartFile));
  fs::create_directories(root / "1_Схемы/S002");
  testsupport::write_file(root / "database/export.json", fmt::format("{} export.json", owner));
  testsupport::write_file(root / "database/export.xlsx", fmt::format("{} export.xlsx", owner));
}

// Every file, folder and link under `dir` (links not followed) by its path below `dir`: a file
// with its bytes, a link with where it leads.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = e.path().lexically_relative(dir).generic_string();
    if (e.is_symlink()) out[rel] = "link to " + fs::read_symlink(e.path()).string();
    else if (e.is_directory()) out[rel] = "folder";
    else out[rel] = testsupport::read_file(e.path());
  }
  return out;
}

std::vector<std::string> changes(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> out;
  for (const auto& [path, was] : before) {
    auto now = after.find(path);
    if (now == after.end()) out.push_back("gone: " + path);
    else if (now->second != was) out.push_back("changed: " + path);
  }
  for (const auto& [path, now] : after)
    if (!before.contains(path)) out.push_back("new: " + path);
  return out;
}

// The regular files under `dir` (links not followed) whose bytes are those of a file of `theirs`.
std::vector<std::string> copies_of(const fs::path& dir, const std::map<std::string, std::string>& theirs) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_symlink() || !e.is_regular_file()) continue;
    const std::string bytes = testsupport::read_file(e.path());
    if (auto it = theirs.find(bytes); it != theirs.end())
      out.push_back(e.path().lexically_relative(dir).generic_string() + " copies " + it->second);
  }
  return out;
}

// The project's catalogue opened so that nothing, not even a journal, is written beside it.
common::Result<common::sql::Connection> read_only_catalogue(const fs::path& root) {
  return common::sql::Connection::open("file:" + (root / "database/velbase.db").string() + "?mode=ro&immutable=1");
}

// The page rows of the project's catalogue whose file is not there.
std::vector<std::string> pages_without_file(const fs::path& root) {
  auto conn = read_only_catalogue(root);
  if (!conn) return {"catalogue not read: " + conn.error()};
  auto st = common::sql::Statement::prepare(*conn, "SELECT stored_path FROM document_pages ORDER BY id");
  if (!st) return {"pages not read: " + st.error()};
  std::vector<std::string> out;
  for (auto row = st->step(); row && *row; row = st->step()) {
    const std::string stored = st->text(0).value_or("(unreadable)");
    if (!fs::exists(fs::symlink_status(root / stored))) out.push_back(stored);
  }
  return out;
}

enum class Target {
  UsersProject,           // the same path in the user's project
  OrdinaryFolder,         // a folder of the user's holding an incoming folder with files of those names
  FolderWithoutIncoming,  // a folder of the user's holding a note and nothing else
};

enum class Expect {
  OpenRefused,      // init_project refuses, naming the link; every later call fails
  Refused,          // the open goes on; the call refuses
  LeftUnconfirmed,  // the open leaves the pending supply incoming and says why
  Answered,         // every call is answered
};

struct Case {
  std::string name;
  std::string linked;  // the received project's path that is a link
  Target target;
  Extras extras;
  std::vector<std::string> calls;
  Expect expect;
  struct Row {
    std::string table, id;
  };
  std::optional<Row> gone = std::nullopt;  // a row the calls take out of the received catalogue
};

std::vector<Case> link_cases() {
  const std::string materials = "3_Материалы";
  const std::string incoming = "3_Материалы/_Входящие";
  const std::string supply = "3_Материалы/M001";
  const std::string scheme = "1_Схемы/S001";
  const std::string page = "3_Материалы/M001/DOC-000003_page_01.png";
  const auto users = Target::UsersProject;
  const auto ordinary = Target::OrdinaryFolder;
  const Extras none, pending{.pending = true}, smart{.smart = true};
  const std::string list_materials = call("list_groups", {{"sectionId", materials}});
  const std::string confirm_unsorted = call("confirm_incoming_supply", {{"groupId", "M-000001"}});
  auto move_into = [](const char* doc, const char* group) {
    return call("move_documents_to_supply", {{"documentIds", {doc}}, {"groupId", group}});
  };
  auto new_supply = [](const char* doc, const char* section) {
    return call("create_new_supply_from_documents",
                {{"documentIds", {doc}}, {"sectionId", section}, {"name", "Новая"}, {"mode", "move"}});
  };
  auto materials_supply = [](const char* doc) {
    return call("create_supply_from_documents", {{"documentIds", {doc}}, {"name", "Новая"}});
  };
  auto page_into = [](const char* doc, const char* group) {
    return call("move_saved_page", {{"sourceDocumentId", doc}, {"pageNum", 1}, {"targetGroupId", group}});
  };
  auto copy_into = [](const char* doc, const char* group) {
    return call("copy_documents_to_supply", {{"documentIds", {doc}}, {"targetGroupId", group}});
  };
  auto delete_document = [](const char* doc) { return call("delete_document", {{"docId", doc}}); };
  auto delete_group = [](const char* group) { return call("delete_group", {{"groupId", group}}); };
  auto duplicate = [](const char* group) { return call("duplicate_group", {{"groupId", group}}); };
  const std::string merge =
      call("merge_incoming_material_supplies", {{"sourceGroupId", "M-000001"}, {"targetGroupId", "M-000003"}});
  const std::string confirm_smart = call("confirm_smart_batch", {{"batchId", "SB-000001"}});
  const std::string create_group = call("create_group", {{"sectionId", materials}, {"name", "Новая"}});
  const json renamed = {{"id", "M-000002"},
                        {"section_id", materials},
                        {"name", "Бетон В25"},
                        {"is_incoming", false},
                        {"folder_path", supply},
                        {"doc_count", 2},
                        {"created_at", "2024-05-01 09:00:00"},
                        {"updated_at", "2024-05-01 09:00:00"}};
  const std::vector<std::string> row_changes = {
      create_group, call("update_group", {{"group", renamed}}), duplicate("M-000003"),
      call("set_page_rotation", {{"pageId", "DOC-000002-p01"}, {"rotation", 90}})};
  const std::vector<std::string> open_and_write = {delete_document("DOC-000002"), create_group, list_materials};
  using enum Expect;
  // clang-format off
  return {
      // The catalogue: the open reads, migrates and writes no catalogue outside, nor exports there.
      {"database folder", "database", users, pending, open_and_write, OpenRefused},
      {"catalogue file", "database/velbase.db", users, pending, open_and_write, OpenRefused},

      // The incoming folder: nothing in it is the received project's to move.
      {"incoming folder, the open's confirmation", incoming, users, pending, {list_materials}, LeftUnconfirmed},
      {"incoming folder, confirm_incoming_supply", incoming, users, none, {confirm_unsorted}, Refused},
      {"incoming folder, create_supply_from_documents", incoming, users, none,
       {materials_supply("DOC-000001")}, Refused},
      {"incoming folder, create_new_supply_from_documents", incoming, users, none,
       {new_supply("DOC-000001", "3_Материалы")}, Refused},
      {"incoming folder, merge_incoming_material_supplies", incoming, users, none, {merge}, Refused},
      {"incoming folder, move_documents_to_supply", incoming, users, none,
       {move_into("DOC-000001", "M-000003")}, Refused},
      {"incoming folder, move_saved_page", incoming, users, none, {page_into("DOC-000001", "M-000003")}, Refused},

      // A group folder.
      {"materials group folder, move_documents_to_supply", supply, users, none,
       {move_into("DOC-000002", "M-000003")}, Refused},
      {"materials group folder, create_supply_from_documents", supply, users, none,
       {materials_supply("DOC-000002")}, Refused},
      {"materials group folder, create_new_supply_from_documents", supply, users, none,
       {new_supply("DOC-000002", "3_Материалы")}, Refused},
      {"schemes group folder, move_documents_to_supply", scheme, users, none,
       {move_into("DOC-000006", "S-000002")}, Refused},
      {"schemes group folder, create_supply_from_documents", scheme, users, none,
       {materials_supply("DOC-000006")}, Refused},
      {"schemes group folder, create_new_supply_from_documents", scheme, users, none,
       {new_supply("DOC-000006", "1_Схемы")}, Refused},

      // A section folder, to the user's section or to a folder of the user's that is no project.
      {"materials section, the open's confirmation", materials, users, pending, {list_materials}, LeftUnconfirmed},
      {"materials section, confirm_incoming_supply", materials, users, none, {confirm_unsorted}, Refused},
      {"section to an ordinary folder, the open's confirmation", materials, ordinary, pending,
       {list_materials}, LeftUnconfirmed},
      {"section to an ordinary folder, confirm_incoming_supply", materials, ordinary, none,
       {confirm_unsorted}, Refused},
      {"section to a folder without an incoming folder, the open", materials, Target::FolderWithoutIncoming, none,
       {list_materials}, Answered},

      // The smart import's working folder reached through a link.
      {"incoming folder, confirm_smart_batch", incoming, users, smart, {confirm_smart}, Refused},
      {"materials section, confirm_smart_batch", materials, users, smart, {confirm_smart}, Refused},

      // Copies: from a linked group folder (a duplicate copies its documents too), or of a page
      // file that is itself a link.
      {"materials group folder, copy_documents_to_supply", supply, users, none,
       {copy_into("DOC-000002", "M-000003")}, Refused},
      {"materials group folder, duplicate_group", supply, users, none, {duplicate("M-000002")}, Refused},
      {"page file, copy_documents_to_supply", page, users, none, {copy_into("DOC-000003", "M-000003")}, Refused},
      {"page file, move_saved_page", page, users, none, {page_into("DOC-000003", "M-000003")}, Refused},

      // Rows alone, or removals that take the link and never what it leads to.
      {"materials group folder, delete_document", supply, users, none, {delete_document("DOC-000002")}, Answered,
       Case::Row{"documents", "DOC-000002"}},
      {"materials group folder, delete_group", supply, users, none, {delete_group("M-000002")}, Answered,
       Case::Row{"groups", "M-000002"}},
      {"page file, delete_document", page, users, none, {delete_document("DOC-000003")}, Answered,
       Case::Row{"documents", "DOC-000003"}},
      {"incoming folder, delete_group", incoming, users, none, {delete_group("M-000001")}, Answered,
       Case::Row{"groups", "M-000001"}},
      {"materials group folder, rows changed", supply, users, none, row_changes, Answered},
  };
  // clang-format on
}

// The rows of `table` with that id in the received catalogue, read without writing to it.
int64_t rows_with_id(const fs::path& root, const std::string& table, const std::string& id) {
  auto conn = read_only_catalogue(root);
  if (!conn) return -1;
  auto st = common::sql::Statement::prepare(*conn, "SELECT COUNT(*) FROM " + table + " WHERE id = ?1");
  if (!st || !st->bind(1, id) || !st->step().value_or(false)) return -1;
  return st->i64(0).value_or(-1);
}

// The entries of a snapshot outside the project's database folder, which every open may write.
std::map<std::string, std::string> outside_database(std::map<std::string, std::string> entries) {
  std::erase_if(entries, [](const auto& e) { return e.first == "database" || e.first.starts_with("database/"); });
  return entries;
}

// One case on a fresh pair of projects: the user's (and a folder of the user's) beside the
// received copy, which holds bytes of its own in every file.
void run_case(const Case& c) {
  testsupport::TempDir dir;
  const fs::path user = dir / "user";
  const fs::path ordinary = dir / "documents";
  const fs::path root = dir / "received";
  lay_out(user, "user", c.extras);
  lay_out(root, "received", c.extras);
  testsupport::write_file(ordinary / "notes.txt", "the user's notes");
  if (c.target == Target::OrdinaryFolder)
    for (const PageRow& p : {kPages[0], kPendingPage}) {
      const std::string name = fs::path(p.stored).filename().string();
      testsupport::write_file(ordinary / "_Входящие" / name, png("ordinary", name));
    }
  const fs::path target = c.target == Target::UsersProject ? user / c.linked : ordinary;
  fs::remove_all(root / c.linked);
  if (fs::is_directory(target)) fs::create_directory_symlink(target, root / c.linked);
  else fs::create_symlink(target, root / c.linked);

  const auto users_before = snapshot(user);
  const auto ordinary_before = snapshot(ordinary);
  const auto received_before = snapshot(root);
  std::map<std::string, std::string> users_files;  // bytes -> whose file
  for (const auto& [path, bytes] : outside_database(users_before))
    if (bytes != "folder") users_files[bytes] = "user/" + path;
  for (const auto& [path, bytes] : ordinary_before)
    if (bytes != "folder") users_files[bytes] = "documents/" + path;

  // A refused open is seen in init_project's own answer; with --project the driver would stop.
  const bool open_refused = c.expect == Expect::OpenRefused;
  std::string input = open_refused ? call("init_project", {{"rootPath", root.string()}}) : "";
  for (const auto& line : c.calls) input += line;
  auto run = run_driver(
      open_refused ? std::vector<std::string>{} : std::vector<std::string>{"--project", root.string()}, input);
  EXPECT_EQ(run.status, 0) << run.err;
  const auto answered = answers(run);
  ASSERT_EQ(answered.size(), c.calls.size() + (open_refused ? 1 : 0)) << run.err;

  switch (c.expect) {
    case Expect::OpenRefused:
      EXPECT_EQ(error_of(answered[0]), std::string(kOutside) + (root / c.linked).string());
      for (size_t i = 1; i < answered.size(); ++i) EXPECT_FALSE(answered_ok(answered[i])) << answered[i];
      EXPECT_THAT(changes(received_before, snapshot(root)), IsEmpty());
      break;
    case Expect::Refused:
      EXPECT_THAT(error_of(answered.back()), StartsWith(std::string(kOutside)));
      EXPECT_THAT(changes(outside_database(received_before), outside_database(snapshot(root))), IsEmpty());
      break;
    case Expect::LeftUnconfirmed: {
      EXPECT_NE(run.err.find(kOutside), std::string::npos) << run.err;
      ASSERT_TRUE(answered_ok(answered[0])) << answered[0];
      bool incoming = false;
      const json groups = json::parse(answered[0]).at("value");
      for (const auto& g : groups)
        if (g.at("id") == kPendingPage.group) incoming = g.at("is_incoming");
      EXPECT_TRUE(incoming) << answered[0];
      break;
    }
    case Expect::Answered:
      for (const auto& line : answered) EXPECT_TRUE(answered_ok(line)) << line;
      break;
  }
  if (c.gone) {
    EXPECT_EQ(rows_with_id(root, c.gone->table, c.gone->id), 0) << c.gone->id;
  }

  EXPECT_THAT(changes(users_before, snapshot(user)), IsEmpty());
  EXPECT_THAT(changes(ordinary_before, snapshot(ordinary)), IsEmpty());
  EXPECT_THAT(copies_of(root, users_files), IsEmpty());
  EXPECT_THAT(pages_without_file(user), IsEmpty());
}

TEST(ReceivedProjectLinks, LeadNoCommandOutOfTheProject) {
  for (const Case& c : link_cases()) {
    SCOPED_TRACE(c.name);
    run_case(c);
  }
}

// A project reached through a linked parent folder is inside itself all the same: its pages move
// within it as in any other project.
TEST(ReceivedProjectLinks, AProjectBehindALinkedParentFolderStillMovesItsPages) {
  testsupport::TempDir dir;
  const fs::path real = dir / "disk/projects/p";
  lay_out(real, "user", {});
  fs::create_directory_symlink(dir / "disk/projects", dir / "projects");
  const fs::path root = dir / "projects/p";

  auto run = run_driver(
      {"--project", root.string()},
      call("confirm_incoming_supply", {{"groupId", "M-000001"}}) +
          call("move_documents_to_supply", {{"documentIds", {"DOC-000002"}}, {"groupId", "M-000003"}}) +
          call("move_saved_page", {{"sourceDocumentId", "DOC-000006"}, {"pageNum", 1}, {"targetGroupId", "S-000002"}}));
  EXPECT_EQ(run.status, 0) << run.err;
  const auto answered = answers(run);
  ASSERT_EQ(answered.size(), 3u) << run.err;
  for (const auto& line : answered) EXPECT_TRUE(answered_ok(line)) << line;
  EXPECT_EQ(json::parse(answered[0]).at("value").at("folder_path"), "3_Материалы/M003") << answered[0];

  struct Moved {
    std::string from, to;
  };
  for (const auto& m : std::vector<Moved>{
           {"3_Материалы/_Входящие/DOC-000001_page_01.png", "3_Материалы/M003/DOC-000001_page_01.png"},
           {"3_Материалы/M001/DOC-000002_page_01.png", "3_Материалы/M002/DOC-000002_page_01.png"},
           {"1_Схемы/S001/DOC-000006_page_01.png", "1_Схемы/S002/DOC-000006_page_01.png"},
       }) {
    SCOPED_TRACE(m.to);
    EXPECT_FALSE(fs::exists(real / m.from));
    ASSERT_TRUE(fs::is_regular_file(real / m.to));
    EXPECT_EQ(testsupport::read_file(real / m.to), png("user", m.from));
  }
  EXPECT_THAT(pages_without_file(real), IsEmpty());
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(dir / "disk/projects")) beside.push_back(e.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"p"});
}

}  // namespace
