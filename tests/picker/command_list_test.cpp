// The picker's native command table against its page's own command list (COMMANDS in
// picker-front/src/api.ts): the same commands on both sides, each with the same keys in the same
// order. A command added, dropped or renamed on one side, or a key renamed, fails here.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "driver_process.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/front_commands.hpp"

namespace {

using Keys = testsupport::CommandKeys;
using testsupport::shown;

TEST(PickerCommandList, NativeTableMatchesThePagesCommands) {
  const std::string api_path = (testsupport::source_dir() / "picker-front/src/api.ts").string();
  const auto page = testsupport::front_end_commands(testsupport::read_text(api_path));
  ASSERT_FALSE(page.empty()) << "no command list found in " << api_path;

  auto run = picker_test::run_driver({"--list-commands"}, "");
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
    auto it = page.find(name);
    if (it == page.end()) {
      ADD_FAILURE() << "native command " << name << " is missing from picker-front's COMMANDS";
      continue;
    }
    EXPECT_EQ(it->second, keys) << name << ": page " << shown(it->second) << ", native " << shown(keys);
  }
  for (const auto& [name, keys] : page) {
    EXPECT_TRUE(native.count(name)) << "page command " << name << " has no native body";
  }
}

}  // namespace
