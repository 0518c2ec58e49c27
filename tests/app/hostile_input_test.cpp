// Hostile call lines through the driver: paths with hidden NUL bytes, previews of things that are
// no files, and arguments nested deep enough to overflow a recursive reader.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/driver_process.hpp"
#include "tests/support/project_on_disk.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using drivertest::run_driver;
using nlohmann::json;

std::string call(const std::string& cmd, const json& args) { return json{{"cmd", cmd}, {"args", args}}.dump() + "\n"; }

std::string error_of(const std::string& line) {
  auto answer = json::parse(line);
  return answer.value("ok", true) ? "(ok) " + line : answer["error"].get<std::string>();
}

// Every file and folder under `dir`, so a run can be shown to have made or changed nothing there.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(HostileInput, PathsHoldingNulAreRefusedBeforeTheFileSystem) {
  testsupport::TempDir dir;
  const fs::path root = dir / "project";
  const fs::path outside = dir / "outside";
  testsupport::write_file(outside / "a.png", "\x89PNG\r\n\x1a\n");
  const std::string hidden = (outside / "a.png").string() + std::string(1, '\0') + ".pdf";
  const std::string shown = (outside / "a.png").string() + "\\0.pdf";
  const std::string folder_hidden = std::string("3_Материалы/../../outside") + '\0' + "x";
  // clang-format off
  const json group = {{"id", "g"},       {"section_id", "3_Материалы"}, {"name", "n"},
                      {"is_incoming", false}, {"folder_path", folder_hidden}, {"doc_count", 0},
                      {"created_at", ""}, {"updated_at", ""}};
  // clang-format on

  struct Case {
    std::string line;
    std::string error;
  };
  const std::vector<Case> cases = {
      {call("read_file_preview", {{"path", hidden}}),
       "invalid args `path` for command `read_file_preview`: Path contains a NUL character: " + shown},
      {call("show_in_folder", {{"path", hidden}}),
       "invalid args `path` for command `show_in_folder`: Path contains a NUL character: " + shown},
      {call("open_document_file", {{"path", hidden}}),
       "invalid args `path` for command `open_document_file`: Path contains a NUL character: " + shown},
      {call("path_is_directory", {{"path", outside.string() + std::string(1, '\0')}}),
       "invalid args `path` for command `path_is_directory`: Path contains a NUL character: " + outside.string() +
           "\\0"},
      {call("import_files", {{"sectionId", "3_Материалы"},
                             {"filePaths", {(outside / "a.png").string(), hidden}},
                             {"intent", "one_group"}}),
       "invalid args `filePaths` for command `import_files`: Path contains a NUL character: " + shown},
      {call("update_group", {{"group", group}}),
       "invalid args `group` for command `update_group`: Path contains a NUL character: "
       "3_Материалы/../../outside\\0x"},
      {call("prepare_smart_batch", {{"sectionId", "3_Материалы"}, {"filePaths", {hidden}}}),
       "invalid args `filePaths` for command `prepare_smart_batch`: Path contains a NUL character: " + shown},
      {call("init_project", {{"rootPath", outside.string() + std::string(1, '\0') + "/p"}}),
       "invalid args `rootPath` for command `init_project`: Path contains a NUL character: " + outside.string() +
           "\\0/p"},
  };
  std::string input;
  for (const auto& c : cases) input += c.line;
  const auto before = listing(outside);
  auto run = run_driver({"--project", root.string()}, input);
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), cases.size()) << run.err;
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(error_of(run.lines[i]), cases[i].error) << cases[i].line;
  EXPECT_EQ(listing(outside), before);
}

TEST(HostileInput, PreviewOfWhatIsNoRegularFileAnswersAtOnce) {
  testsupport::TempDir dir;
  const fs::path root = dir / "project";
  const fs::path fifo = dir / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(dir / "folder.png");
  testsupport::write_file(dir / "real.png", "\x89PNG\r\n\x1a\n");
  const std::vector<std::string> refused = {fifo.string(), "/dev/zero"};
  std::string input;
  for (const auto& p : refused) input += call("read_file_preview", {{"path", p}});
  input += call("read_file_preview", {{"path", (dir / "folder.png").string()}});
  input += call("read_file_preview", {{"path", (dir / "real.png").string()}});
  // Killed rather than waited for without end if a preview blocks again.
  auto run = run_driver({"--project", root.string()}, input, "300");
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), refused.size() + 2) << run.err;
  for (size_t i = 0; i < refused.size(); ++i) EXPECT_EQ(error_of(run.lines[i]), "Not a regular file: " + refused[i]);
  EXPECT_EQ(error_of(run.lines[refused.size()]), "Is a directory (os error 21)");
  EXPECT_EQ(run.lines.back(), R"({"ok":true,"value":"data:image/png;base64,iVBORw0KGgo="})");
}

// Every file under `dir` with its bytes: what must not change.
std::vector<std::pair<std::string, std::string>> contents(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const bool regular = e.is_regular_file() && !e.is_symlink();
    out.emplace_back(e.path().string(), regular ? testsupport::read_file(e.path()) : std::string("(not a file)"));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The answer lines of a run, without its event lines.
std::vector<std::string> answers(const drivertest::DriverRun& run) {
  std::vector<std::string> out;
  for (const auto& line : run.lines)
    if (json::parse(line).contains("ok")) out.push_back(line);
  return out;
}

std::string value_of(const std::string& line) {
  auto answer = json::parse(line);
  EXPECT_TRUE(answer.value("ok", false)) << line;
  return answer.contains("value") ? answer["value"].dump() : "";
}

// A received project folder holding links that lead out of it: a supply folder, the export's
// temporary file, and a dangling link in the incoming folder named like the next copy. Nothing in
// the sentinel folder around the project changes, whatever the calls do.
TEST(HostileInput, LinksInAReceivedProjectLeadNothingOutOfIt) {
  testsupport::TempDir dir;
  const fs::path root = dir / "project";
  const fs::path sentinel = dir / "sentinel";
  testsupport::write_file(dir / "src" / "a.png", "\x89PNG\r\n\x1a\nA");
  testsupport::write_file(dir / "src" / "b.png", "\x89PNG\r\n\x1a\nB");
  auto first =
      run_driver({"--project", root.string()},
                 call("import_files", {{"sectionId", "3_Материалы"},
                                       {"filePaths", {(dir / "src/a.png").string(), (dir / "src/b.png").string()}},
                                       {"intent", "one_group"}}));
  ASSERT_EQ(answers(first).size(), 1u) << first.err;
  const auto docs = json::parse(value_of(answers(first)[0]));
  const std::string group = docs.at(0).at("group_id");
  // Opening the project again confirms the incoming supply into its own folder.
  auto second = run_driver({"--project", root.string()}, call("list_groups", {{"sectionId", "3_Материалы"}}));
  ASSERT_EQ(answers(second).size(), 1u) << second.err;
  std::string folder;
  for (const auto& g : json::parse(value_of(answers(second)[0])))
    if (g.at("id") == group) folder = g.at("folder_path");
  ASSERT_EQ(folder, "3_Материалы/M001");

  // The supply folder becomes a link to a folder outside holding files of the same names; the
  // export's temporary file a link to a file outside; the next incoming copy's name a dangling link.
  fs::create_directories(sentinel);
  for (const auto& e : fs::directory_iterator(root / folder)) fs::copy_file(e.path(), sentinel / e.path().filename());
  testsupport::write_file(sentinel / "export.json", "keep");
  fs::remove_all(root / folder);
  fs::create_directory_symlink(sentinel, root / folder);
  fs::remove(root / "database/export.json.tmp");
  fs::create_symlink(sentinel / "export.json", root / "database/export.json.tmp");
  const std::string next_copy = "DOC-000003_page_01.png";
  fs::create_symlink(sentinel / "created.png", root / "3_Материалы/_Входящие" / next_copy);
  const auto before = contents(sentinel);

  auto run = run_driver(
      {"--project", root.string()},
      call("import_files",
           {{"sectionId", "3_Материалы"}, {"filePaths", {(dir / "src/a.png").string()}}, {"intent", "one_group"}}) +
          call("move_documents_to_supply", {{"documentIds", {"DOC-000003"}}, {"groupId", group}}) +
          call("delete_group", {{"groupId", group}}));
  EXPECT_EQ(run.status, 0) << run.err;
  const auto answered = answers(run);
  ASSERT_EQ(answered.size(), 3u) << run.err;
  const auto copied = json::parse(value_of(answered[0]));
  EXPECT_EQ(copied.at(0).at("id"), "DOC-000003") << answered[0];
  EXPECT_EQ(error_of(answered[1]), "Group folder is outside project root: " + folder);
  EXPECT_EQ(value_of(answered[2]), "null");
  EXPECT_EQ(contents(sentinel), before);
  EXPECT_FALSE(fs::exists(sentinel / "created.png"));
  EXPECT_FALSE(fs::is_symlink(root / "database/export.json.tmp"));
}

// A received project's file-intent records naming paths outside it, each step kind with each way
// out: "../" in the text, an absolute path, and a folder inside that is a link to one outside.
// Opening the project carries none of them out (the sentinel folder beside it keeps every file
// and folder), sets each record aside and says so, and still settles the steps inside it.
TEST(HostileInput, IntentRecordsOfAReceivedProjectChangeNothingOutsideIt) {
  testsupport::TempDir dir;
  const fs::path root = dir / "project";
  const fs::path sentinel = dir / "sentinel";
  testsupport::lay_out_project(root, [](const auto& sql) {
    // Committed, as the clear step is judged: a row names its stored path.
    sql("INSERT INTO groups (id, section_id, name, is_incoming, folder_path) "
        "VALUES ('M-000001', '3_Материалы', 'Поставка', 0, '3_Материалы/M001')");
    sql("INSERT INTO documents (id, group_id, status, page_count, sort_order) "
        "VALUES ('DOC-000001', 'M-000001', 'verified', 1, 0)");
    sql("INSERT INTO document_pages (id, document_id, page_num, filename, stored_path) "
        "VALUES ('DOC-000001-p01', 'DOC-000001', 1, 'n.png', 'named.png')");
  });
  for (const char* name :
       {"victim.txt", "moved.txt", "backup.txt", "aside.txt", "aside-dir/a.txt", "aside-dir/b.txt", "clear-dir/c.txt"})
    testsupport::write_file(sentinel / name, std::string("keep ") + name);
  fs::create_directories(sentinel / "empty-dir");
  fs::create_directory_symlink(sentinel, root / "3_Материалы/вовне");
  testsupport::write_file(root / "3_Материалы/planted.png", "planted");
  testsupport::write_file(root / "3_Материалы/stray.png", "made by the operation");

  struct Step {
    const char* kind;
    std::string file, other, page, stored;
  };
  auto record = [](const std::vector<Step>& steps) {
    json list = json::array();
    for (const auto& s : steps)
      list.push_back({{"kind", s.kind}, {"file", s.file}, {"other", s.other}, {"page", s.page}, {"stored", s.stored}});
    return json{{"steps", list}}.dump();
  };
  const std::vector<std::pair<std::string, std::string>> ways_out = {
      {"text", "../sentinel/"}, {"absolute", sentinel.string() + "/"}, {"link", "3_Материалы/вовне/"}};
  std::vector<std::string> names;
  std::vector<std::string> traces;
  const fs::path intents = root / "database/intents";
  fs::create_directories(intents);
  for (const auto& [way, out] : ways_out) {
    const std::vector<std::pair<std::string, std::vector<Step>>> kinds = {
        // The inside step of the same record is settled: no row names the file it made.
        {"made",
         {{"made", "3_Материалы/stray.png", "", "", "3_Материалы/stray.png"},
          {"made", out + "victim.txt", "", "", "none"}}},
        {"moved back out", {{"moved", out + "back.txt", out + "moved.txt", "p", "s"}}},
        {"moved out of the project", {{"moved", out + "planted.txt", "3_Материалы/planted.png", "p", "s"}}},
        {"moved in from outside", {{"moved", "3_Материалы/taken.txt", out + "moved.txt", "p", "s"}}},
        {"set_aside", {{"set_aside", out + "victim.txt", out + "backup.txt", "p", "s"}}},
        {"removal", {{"removal", out + "gone.txt", out + "aside.txt", "", "none"}}},
        {"folder_removal", {{"folder_removal", out + "gone-dir", out + "aside-dir", "p", "s"}}},
        {"folder", {{"folder", out + "empty-dir", "", "", ""}}},
        {"clear", {{"clear", out + "clear-dir", "", "", "named.png"}}},
    };
    for (const auto& [kind, steps] : kinds) {
      const std::string name = fmt::format("1-{:03}", names.size());
      testsupport::write_file(intents / (name + ".intent"), record(steps));
      names.push_back(name);
      traces.push_back(kind + " via " + way);
    }
  }
  const auto before = contents(sentinel);

  auto run = run_driver({"--project", root.string()}, call("list_sections", json::object()));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(contents(sentinel), before);
  EXPECT_FALSE(fs::exists(sentinel / "back.txt"));
  EXPECT_FALSE(fs::exists(sentinel / "planted.txt"));
  EXPECT_TRUE(fs::exists(root / "3_Материалы/planted.png"));
  EXPECT_FALSE(fs::exists(root / "3_Материалы/taken.txt"));
  EXPECT_FALSE(fs::exists(root / "3_Материалы/stray.png"));
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(traces[i]);
    EXPECT_FALSE(fs::exists(intents / (names[i] + ".intent")));
    EXPECT_TRUE(fs::exists(intents / (names[i] + ".refused")));
    EXPECT_NE(run.err.find(names[i] + ".intent: outside the project, not carried out: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(names[i] + ".intent: set aside as " + names[i] + ".refused"), std::string::npos);
  }
  // Set aside, the records are not judged again at the next open.
  auto again = run_driver({"--project", root.string()}, call("list_sections", json::object()));
  EXPECT_EQ(again.err.find("outside the project"), std::string::npos) << again.err;
  EXPECT_EQ(contents(sentinel), before);
}

// A received project whose records' folder is a link to a folder outside: opening it reads and
// deletes none of the records there and says so, and moving a document refuses before it writes
// its record there or moves the file.
TEST(HostileInput, OpeningAndMovingLeaveALinkedRecordsFolderAlone) {
  testsupport::TempDir dir;
  const fs::path root = dir / "project";
  const fs::path sentinel = dir / "sentinel";
  const std::string page = "3_Материалы/M001/DOC-000001_page_01.png";
  testsupport::lay_out_project(root, [&](const auto& sql) {
    sql("INSERT INTO groups (id, section_id, name, is_incoming, folder_path) VALUES "
        "('M-000001', '3_Материалы', 'Первая', 0, '3_Материалы/M001'), "
        "('M-000002', '3_Материалы', 'Вторая', 0, '3_Материалы/M002')");
    sql("INSERT INTO documents (id, group_id, status, page_count, sort_order) "
        "VALUES ('DOC-000001', 'M-000001', 'verified', 1, 0)");
    sql("INSERT INTO document_pages (id, document_id, page_num, filename, stored_path) "
        "VALUES ('DOC-000001-p01', 'DOC-000001', 1, 'DOC-000001_page_01.png', '" +
        page + "')");
  });
  testsupport::write_file(root / page, "\x89PNG\r\n\x1a\nA");
  fs::create_directories(root / "3_Материалы/M002");
  testsupport::write_file(sentinel / "meeting.intent", "notes of a meeting, no record");
  fs::remove_all(root / "database/intents");
  fs::create_directory_symlink(sentinel, root / "database/intents");
  const auto before = contents(sentinel);
  const std::string refusal = "Path is outside project root: " + (root / "database/intents").string();

  auto run = run_driver({"--project", root.string()},
                        call("move_documents_to_supply", {{"documentIds", {"DOC-000001"}}, {"groupId", "M-000002"}}) +
                            call("list_documents", {{"groupId", "M-000001"}}));
  EXPECT_EQ(run.status, 0) << run.err;
  const auto answered = answers(run);
  ASSERT_EQ(answered.size(), 2u) << run.err;
  EXPECT_EQ(error_of(answered[0]), refusal);
  EXPECT_NE(run.err.find("settle_file_intents: records not read: " + refusal), std::string::npos) << run.err;
  EXPECT_EQ(contents(sentinel), before);
  EXPECT_TRUE(fs::exists(root / page));
  const auto listed = json::parse(value_of(answered[1]));
  ASSERT_EQ(listed.size(), 1u) << answered[1];
  EXPECT_EQ(listed.at(0).at("id"), "DOC-000001");
}

// A received project whose incoming folder, or the smart import's working folder in it, is a
// link to a folder outside: preparing a smart import writes nothing there, discarding the batch
// the project holds removes nothing from there, and opening the project (which clears the working
// folders no batch names) takes nothing away from there.
TEST(HostileInput, ASmartImportWritesNothingThroughALinkOutOfTheProject) {
  for (const std::string linked : {"3_Материалы/_Входящие/_smart", "3_Материалы/_Входящие"}) {
    SCOPED_TRACE(linked);
    testsupport::TempDir dir;
    const fs::path root = dir / "project";
    const fs::path sentinel = dir / "sentinel";
    testsupport::write_file(dir / "src" / "a.png", "\x89PNG\r\n\x1a\nA");
    // The project's batch names a file in its working folder, which lies outside.
    testsupport::lay_out_project(root, [](const auto& sql) {
      sql("INSERT INTO smart_batches (id, section_id, status) VALUES ('SB-000001', '3_Материалы', 'prepared')");
      sql("INSERT INTO smart_page_candidates (id, batch_id, source_file_name, source_file_index, source_page_num, "
          "stored_path, is_pdf) VALUES ('SB-000001-pc0001', 'SB-000001', 'keep.png', 0, 1, "
          "'3_Материалы/_Входящие/_smart/SB-000001/keep.png', 0)");
    });
    // That folder, one of the name the next batch's would have, and one no batch names.
    const std::string smart = linked.ends_with("_smart") ? "" : "_smart/";
    for (const char* batch : {"SB-000001", "SB-000002", "SB-000007"})
      testsupport::write_file(sentinel / (smart + batch + "/keep.png"), "keep");
    fs::remove_all(root / linked);
    fs::create_directory_symlink(sentinel, root / linked);
    const auto before = contents(sentinel);

    auto run = run_driver(
        {"--project", root.string()},
        call("prepare_smart_batch", {{"sectionId", "3_Материалы"}, {"filePaths", {(dir / "src/a.png").string()}}}) +
            call("discard_smart_batch", {{"batchId", "SB-000001"}}) + call("list_smart_batches", json::object()));
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 3u) << run.err;
    EXPECT_EQ(error_of(run.lines[0]),
              "Path is outside project root: " + (root / "3_Материалы/_Входящие/_smart/SB-000002").string());
    EXPECT_EQ(value_of(run.lines[1]), "null");
    EXPECT_EQ(value_of(run.lines[2]), "[]");
    EXPECT_EQ(contents(sentinel), before);
  }
}

TEST(HostileInput, DeeplyNestedArgumentsAreRefusedAndLaterLinesAnswered) {
  const std::string too_deep = std::string(100000, '[') + std::string(100000, ']');
  // With the call's own object and its arguments, 512 levels: still read.
  const std::string at_limit = std::string(510, '[') + std::string(510, ']');
  // Brackets inside a text do not nest.
  const std::string in_text = "\"" + std::string(100000, '[') + "\"";
  const std::string input = "{\"cmd\":\"path_is_directory\",\"args\":{\"path\":" + too_deep + "}}\n" +
                            "{\"cmd\":\"path_is_directory\",\"args\":{\"path\":" + at_limit + "}}\n" +
                            "{\"cmd\":\"path_is_directory\",\"args\":{\"path\":" + in_text + "}}\n" +
                            std::string(200000, '{') + "\n" + call("path_is_directory", {{"path", "/"}});
  auto run = run_driver({}, input);
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 5u) << run.err;
  EXPECT_EQ(error_of(run.lines[0]), "unreadable call: JSON nested deeper than 512 levels");
  EXPECT_NE(error_of(run.lines[1]).find("invalid args `path` for command `path_is_directory`: invalid type: sequence"),
            std::string::npos)
      << run.lines[1];
  EXPECT_EQ(run.lines[2], R"({"ok":true,"value":false})");
  EXPECT_EQ(error_of(run.lines[3]), "unreadable call: JSON nested deeper than 512 levels");
  EXPECT_EQ(run.lines[4], R"({"ok":true,"value":true})");
}

}  // namespace
