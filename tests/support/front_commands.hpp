#pragma once
// A front end's own command list, `export const COMMANDS = { method: ['command', ['key', ...]], ... }`
// (app-front/src/api.ts, picker-front/src/api.ts), read for the tests that compare it with a
// driver's `--list-commands`.
#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace testsupport {

using CommandKeys = std::vector<std::string>;

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Command name → argument keys, in any layout and with either kind of quote; a command listed
// twice fails the calling test.
inline std::map<std::string, CommandKeys> front_end_commands(const std::string& source) {
  std::map<std::string, CommandKeys> commands;
  const auto start = source.find("export const COMMANDS = {");
  if (start == std::string::npos) return commands;
  const auto end = source.find("} as const", start);
  const std::string body = source.substr(start, end == std::string::npos ? std::string::npos : end - start);
  static const std::regex entry(R"([A-Za-z0-9_]+\s*:\s*\[\s*['"]([^'"]+)['"]\s*,\s*\[([^\]]*)\]\s*,?\s*\])");
  static const std::regex quoted(R"(['"]([^'"]+)['"])");
  for (std::sregex_iterator it(body.begin(), body.end(), entry), last; it != last; ++it) {
    CommandKeys keys;
    const std::string list = (*it)[2];
    for (std::sregex_iterator k(list.begin(), list.end(), quoted); k != last; ++k) keys.push_back((*k)[1]);
    EXPECT_TRUE(commands.emplace((*it)[1], keys).second) << "listed twice in the front end: " << (*it)[1];
  }
  return commands;
}

inline std::string shown(const CommandKeys& keys) {
  std::string out = "[";
  for (const auto& k : keys) out += (out.size() > 1 ? ", " : "") + k;
  return out + "]";
}

// A driver's `--list-commands` lines (`{"cmd": ..., "keys": [...]}`, sorted by name) against the
// front end's list read from `api_path`: the same commands on both sides, each with the same keys
// in the same order.
inline void expect_same_commands(const std::vector<std::string>& driver_lines, const std::string& api_path) {
  const auto front = front_end_commands(read_text(api_path));
  ASSERT_FALSE(front.empty()) << "no command list found in " << api_path;
  std::map<std::string, CommandKeys> native;
  std::vector<std::string> order;
  for (const auto& line : driver_lines) {
    auto value = nlohmann::json::parse(line);
    order.push_back(value.at("cmd"));
    native.emplace(value.at("cmd"), value.at("keys").get<CommandKeys>());
  }
  ASSERT_FALSE(native.empty());
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

  for (const auto& [name, keys] : native) {
    auto it = front.find(name);
    if (it == front.end()) {
      ADD_FAILURE() << "native command " << name << " is missing from COMMANDS in " << api_path;
      continue;
    }
    EXPECT_EQ(it->second, keys) << name << ": front end " << shown(it->second) << ", native " << shown(keys);
  }
  for (const auto& [name, keys] : front)
    EXPECT_TRUE(native.count(name)) << "front-end command " << name << " has no native body";
}

}  // namespace testsupport
