// The command driver as a process: the program's own table, one answer line per call in call
// order, unreadable lines answered, background work awaited before exit.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/driver_process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using drivertest::run_driver;

// Fifteen input lines produce fourteen answers, because the blank line gets none; that is why the
// array line's answer sits at index 7. Commands without a project refuse, while settings and path
// checks still answer.
TEST(Driver, AnswersEachCallInOrder) {
  testsupport::TempDir dir;
  testsupport::write_file(dir / "file.txt", "x");
  const std::string folder = dir.path().string();
  // clang-format off
  const std::string input =
      "{\"cmd\":\"List_documents\",\"args\":{}}\n"
      "{\"cmd\":\"load_settings\",\"args\":{}}\n"
      "{\"cmd\":\"load_settings\"}\n"
      "{\"cmd\":\"save_setting\",\"args\":{\"key\":\"theme\",\"value\":\"dark\"}}\n"
      "{\"cmd\":\"save_setting\",\"args\":{\"key\":\"theme\",\"value\":5}}\n"
      "{\"cmd\":\"save_setting\",\"args\":{\"value\":\"dark\"}}\n"
      "not json\n"
      "\n"
      "[\"load_settings\"]\n"
      "{\"cmd\":\"path_is_directory\",\"args\":{\"path\":\"" + folder + "\"}}\n"
      "{\"cmd\":\"path_is_directory\",\"args\":{\"path\":\"" + folder + "/file.txt\"}}\n"
      "{\"cmd\":\"path_is_directory\",\"args\":{\"path\":\"" + folder + "/missing\"}}\n"
      "{\"cmd\":\"path_is_directory\",\"args\":{\"path\":\"\"}}\n"
      "{\"cmd\":\"refresh_database\",\"args\":{}}\n"
      "{\"cmd\":\"get_app_dir\",\"args\":{}}\n";
  // clang-format on
  auto run = run_driver({}, input);
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 14u) << run.err;
  // Command names are matched exactly, so "List_documents" is not found.
  EXPECT_EQ(run.lines[0], R"({"ok":false,"error":"Command List_documents not found"})");
  EXPECT_EQ(run.lines[1], R"({"ok":true,"value":{}})");
  // A call without "args" is treated like one with an empty object.
  EXPECT_EQ(run.lines[2], R"({"ok":true,"value":{}})");
  EXPECT_EQ(run.lines[3], R"({"ok":false,"error":"Unknown setting: theme"})");
  // A value of the wrong type is reported with its key and the decoding error.
  EXPECT_EQ(
      run.lines[4],
      R"({"ok":false,"error":"invalid args `value` for command `save_setting`: invalid type: integer `5`, expected a borrowed string"})");
  EXPECT_EQ(
      run.lines[5],
      R"({"ok":false,"error":"invalid args `key` for command `save_setting`: command save_setting missing required key key"})");
  // Only the prefix is checked, since the parser's own message follows it.
  EXPECT_EQ(run.lines[6].rfind(R"({"ok":false,"error":"unreadable call: )", 0), 0u) << run.lines[6];
  // A JSON array parses but lacks the {"cmd","args"} shape.
  EXPECT_EQ(run.lines[7], R"({"ok":false,"error":"unreadable call: expected {\"cmd\":NAME,\"args\":{...}}"})");
  EXPECT_EQ(run.lines[8], R"({"ok":true,"value":true})");
  EXPECT_EQ(run.lines[9], R"({"ok":true,"value":false})");
  EXPECT_EQ(run.lines[10], R"({"ok":true,"value":false})");
  // An empty path answers false rather than an error.
  EXPECT_EQ(run.lines[11], R"({"ok":true,"value":false})");
  EXPECT_EQ(run.lines[12], R"({"ok":false,"error":"Project not initialized"})");
  // The app directory is the folder holding the driver binary.
  EXPECT_EQ(run.lines[13], "{\"ok\":true,\"value\":\"" + drivertest::driver_path().parent_path().string() + "\"}");
}

// With --project the project is opened before any call. These checks run after the process has
// exited, so the export files exist only if the driver waited for its export before exiting.
TEST(Driver, OpensTheProjectAndWaitsForItsExport) {
  testsupport::TempDir dir;
  const auto root = dir / "Объект";
  testsupport::write_file(dir / "file.txt", "x");
  // clang-format off
  const std::string input =
      "{\"cmd\":\"refresh_database\",\"args\":{}}\n"
      "{\"cmd\":\"init_project\",\"args\":{\"rootPath\":\"" + (dir / "file.txt").string() + "\"}}\n"
      "{\"cmd\":\"init_project\",\"args\":{\"rootPath\":5}}\n"
      "{\"cmd\":\"init_project\",\"args\":{}}\n";
  // clang-format on
  auto run = run_driver({"--project", root.string()}, input);
  // Failed init_project calls do not change the exit status.
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 4u) << run.err;
  EXPECT_EQ(run.lines[0], R"({"ok":true,"value":null})");
  EXPECT_EQ(run.lines[1],
            "{\"ok\":false,\"error\":\"Project path is not a folder: " + (dir / "file.txt").string() + "\"}");
  EXPECT_EQ(
      run.lines[2],
      R"({"ok":false,"error":"invalid args `rootPath` for command `init_project`: invalid type: integer `5`, expected a borrowed string"})");
  EXPECT_EQ(
      run.lines[3],
      R"({"ok":false,"error":"invalid args `rootPath` for command `init_project`: command init_project missing required key rootPath"})");
  EXPECT_TRUE(std::filesystem::is_regular_file(root / "database" / "velbase.db"));
  EXPECT_TRUE(std::filesystem::is_directory(root / "4_Рабочая документация" / "_Входящие"));
  EXPECT_TRUE(std::filesystem::is_regular_file(root / "database" / "export.json"));
  EXPECT_TRUE(std::filesystem::is_regular_file(root / "database" / "export.xlsx"));
}

// init_project answers the folder path as given, and its export exists once the driver has exited.
TEST(Driver, InitProjectAsACallAnswersTheFolder) {
  testsupport::TempDir dir;
  const auto root = dir / "p";
  auto run = run_driver({}, "{\"cmd\":\"init_project\",\"args\":{\"rootPath\":\"" + root.string() + "\"}}\n");
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0], "{\"ok\":true,\"value\":\"" + root.string() + "\"}");
  EXPECT_TRUE(std::filesystem::is_regular_file(root / "database" / "export.json"));
}

// With no project open, reading commands leave the given folder empty.
TEST(Driver, ReadingCommandsExportNothing) {
  testsupport::TempDir dir;
  auto run = run_driver({}, "{\"cmd\":\"path_is_directory\",\"args\":{\"path\":\"" + dir.path().string() +
                                "\"}}\n{\"cmd\":\"load_settings\",\"args\":{}}\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines.size(), 2u);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A user's road through the catalogue commands: import, confirm, verify, show and open, delete;
// each change is followed by export files that show it, and the file manager gets the right path.
TEST(Driver, CatalogueRoadExportsEachChangeAndOpensTheRightPaths) {
  testsupport::TempDir dir;
  const auto root = dir / "Объект";
  const auto log = dir / "opener.log";
  // The file is the 8-byte PNG signature followed by 32 filler bytes.
  testsupport::write_file(dir / "src" / "a.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(32, 'p'));
  // The script writes to a temporary file and then moves it into place, so the test never reads a
  // half-written log.
  testsupport::write_file(dir / "opener.sh", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + log.string() + ".tmp\"\nmv \"" +
                                                 log.string() + ".tmp\" \"" + log.string() + "\"\n");
  std::filesystem::permissions(dir / "opener.sh", std::filesystem::perms::owner_all);
  ::setenv("QUOBEL_OPENER", (dir / "opener.sh").c_str(), 1);
  auto call = [](const char* cmd, const nlohmann::json& args) {
    return nlohmann::json{{"cmd", cmd}, {"args", args}}.dump() + "\n";
  };
  const std::string missing = (root / "1_Схемы/S001/нет.png").string();
  auto run = run_driver(
      {"--project", root.string()},
      call("import_files",
           {{"sectionId", "1_Схемы"}, {"filePaths", {(dir / "src" / "a.png").string()}}, {"intent", "one_group"}}) +
          call("confirm_incoming_supply", {{"groupId", "S-000001"}}) +
          call("confirm_incoming_supply", {{"groupId", "S-000001"}}) +
          call("verify_document", {{"docId", "DOC-000001"}}) +
          call("show_in_folder", {{"path", "1_Схемы/S001/a.png"}}) + call("show_in_folder", {{"path", " \t"}}) +
          call("open_document_file", {{"path", "1_Схемы/S001/нет.png"}}) +
          call("show_in_folder", {{"path", "1_Схемы/S001/нет.png"}}));
  ::unsetenv("QUOBEL_OPENER");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<nlohmann::json> answers;
  // Only lines that begin with {"ok" are answers; other lines are skipped.
  for (const auto& line : run.lines)
    if (line.rfind("{\"ok\"", 0) == 0) answers.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(answers.size(), 8u) << run.err;
  EXPECT_EQ(answers[0]["value"][0]["group_id"], "S-000001");
  EXPECT_EQ(answers[1]["value"]["folder_path"], "1_Схемы/S001");
  // A second confirmation of the same group is refused.
  EXPECT_EQ(answers[2]["error"], "Поставка уже подтверждена");
  EXPECT_EQ(answers[3], nlohmann::json::parse(R"({"ok":true,"value":null})"));
  // show_in_folder answers null without waiting for the opener.
  EXPECT_EQ(answers[4], nlohmann::json::parse(R"({"ok":true,"value":null})"));
  // A path of only whitespace counts as empty.
  EXPECT_EQ(answers[5]["error"], "Path is empty");
  // open_document_file and show_in_folder give different messages for the same missing file, each
  // naming its absolute path.
  EXPECT_EQ(answers[6]["error"], "File not found: " + missing);
  EXPECT_EQ(answers[7]["error"], "Файл не найден на диске: " + missing + ". Возможно, он был перемещён или удалён.");
  // The driver does not wait for the file manager; this test does.
  for (int i = 0; i < 3000 && !std::filesystem::exists(log); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The opener received the canonical folder that holds the file, not the file itself.
  EXPECT_EQ(testsupport::read_file(log), std::filesystem::canonical(root / "1_Схемы/S001").string());

  // The export written after the last change shows the verified document of the confirmed group.
  auto exported = nlohmann::json::parse(testsupport::read_file(root / "database" / "export.json"));
  ASSERT_EQ(exported["schemes"]["items"].size(), 1u);
  EXPECT_EQ(exported["schemes"]["items"][0]["quobel_id"], "DOC-000001");
  EXPECT_EQ(exported["schemes"]["items"][0]["files"], nlohmann::json::array({"1_Схемы/S001/a.png"}));

  // Deleting it: the files and the emptied folder go, and the next export no longer lists it.
  run = run_driver({"--project", root.string()}, call("delete_document", {{"docId", "DOC-000001"}}));
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0], R"({"ok":true,"value":null})");
  EXPECT_FALSE(std::filesystem::exists(root / "1_Схемы/S001"));
  exported = nlohmann::json::parse(testsupport::read_file(root / "database" / "export.json"));
  EXPECT_TRUE(exported["schemes"]["items"].empty());
}

// A project path that is a file ends the driver with status 1 before it answers anything, and the
// reason goes to standard error.
TEST(Driver, ProjectThatCannotBeOpenedEndsTheDriver) {
  testsupport::TempDir dir;
  testsupport::write_file(dir / "file.txt", "x");
  auto run = run_driver({"--project", (dir / "file.txt").string()}, "{\"cmd\":\"load_settings\"}\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.lines.empty());
  EXPECT_NE(run.err.find("Project path is not a folder: " + (dir / "file.txt").string()), std::string::npos) << run.err;
}

// End of input with no calls ends the driver with status 0 and no output.
TEST(Driver, EmptyInputExitsAtOnce) {
  auto run = run_driver({}, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.lines.empty());
}

// An unknown option gives status 2 and usage text on standard error.
TEST(Driver, RefusesUnknownOptions) {
  auto run = run_driver({"--frobnicate"}, "");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("usage"), std::string::npos);
}

}  // namespace
