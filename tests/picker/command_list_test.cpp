// The picker's native command table against its page's own command list (COMMANDS in
// picker-front/src/api.ts): the same commands on both sides, each with the same keys in the same
// order. A command added, dropped or renamed on one side, or a key renamed, fails here.
#include <gtest/gtest.h>

#include "driver_process.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/front_commands.hpp"

namespace {

TEST(PickerCommandList, NativeTableMatchesThePagesCommands) {
  auto run = picker_test::run_driver({"--list-commands"}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  testsupport::expect_same_commands(run.lines, (testsupport::source_dir() / "picker-front/src/api.ts").string());
}

}  // namespace
