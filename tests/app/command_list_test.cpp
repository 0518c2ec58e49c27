// The native command table against the front end's own command list (COMMANDS in
// app-front/src/api.ts): the same commands on both sides, each with the same keys in the same
// order. A key renamed on one side fails here.
#include <string>

#include <gtest/gtest.h>

#include "tests/app/driver_process.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/front_commands.hpp"

namespace {

using Keys = testsupport::CommandKeys;
using testsupport::front_end_commands;

TEST(CommandList, NativeTableMatchesTheFrontEndsCommands) {
  auto run = drivertest::run_driver({"--list-commands"}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  testsupport::expect_same_commands(run.lines, (testsupport::source_dir() / "app-front/src/api.ts").string());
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
