// The native command table against the front end's own command list (COMMANDS in
// app-front/src/api.ts): every native command is there with the same keys in the same order, and
// every front-end command is native unless it is on the short list of commands not built yet.
// A key renamed on one side fails here.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/driver_process.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/front_commands.hpp"

namespace {

// Front-end commands whose native bodies are not built yet. Remove a name here in the change
// that adds its command to the native table (the test fails until it is removed).
const std::set<std::string> kNotBuiltYet = {};

using Keys = testsupport::CommandKeys;
using testsupport::front_end_commands;
using testsupport::read_text;
using testsupport::shown;

TEST(CommandList, NativeTableMatchesTheFrontEndsCommands) {
  const std::string api_path = (testsupport::source_dir() / "app-front/src/api.ts").string();
  const auto front = front_end_commands(read_text(api_path));
  ASSERT_GT(front.size(), 10u) << "no command list found in " << api_path;

  auto run = drivertest::run_driver({"--list-commands"}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<std::string, Keys> native;
  std::vector<std::string> order;
  for (const auto& line : run.lines) {
    auto value = nlohmann::json::parse(line);
    order.push_back(value.at("cmd"));
    native.emplace(value.at("cmd"), value.at("keys").get<Keys>());
  }
  ASSERT_FALSE(native.empty());
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

  for (const auto& [name, keys] : native) {
    auto it = front.find(name);
    if (it == front.end()) {
      ADD_FAILURE() << "native command " << name << " is missing from the front end's COMMANDS";
      continue;
    }
    EXPECT_EQ(it->second, keys) << name << ": front end " << shown(it->second) << ", native " << shown(keys);
    EXPECT_FALSE(kNotBuiltYet.count(name)) << name << " is native now: remove it from kNotBuiltYet";
  }
  for (const auto& [name, keys] : front) {
    if (!native.count(name)) {
      EXPECT_TRUE(kNotBuiltYet.count(name)) << "front-end command " << name << " has no native body";
    }
  }
  for (const auto& name : kNotBuiltYet)
    EXPECT_TRUE(front.count(name)) << name << " is no front-end command: remove it from kNotBuiltYet";
}

// The reading of the front end's list itself, on layouts a formatter may choose.
TEST(CommandList, FrontEndListIsReadInAnyLayout) {
  const std::string source =
      "export const COMMANDS = {\n"
      "  listSections: ['list_sections', []],\n"
      "  moveSavedPage: [\n"
      "    'move_saved_page',\n"
      "    ['sourceDocumentId', 'pageNum',\n"
      "     \"targetDocumentId\"],\n"
      "  ],\n"
      "} as const satisfies Record<string, readonly [string, readonly string[]]>;\n"
      "const OTHER = { x: ['not_a_command', ['k']] };\n";
  auto commands = front_end_commands(source);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands["list_sections"], Keys{});
  EXPECT_EQ(commands["move_saved_page"], (Keys{"sourceDocumentId", "pageNum", "targetDocumentId"}));
}

}  // namespace
