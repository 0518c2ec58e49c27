#pragma once
// A front end's own command list, `export const COMMANDS = { method: ['command', ['key', ...]], ... }`
// (app-front/src/api.ts, picker-front/src/api.ts), read for the tests that compare it with a
// driver's `--list-commands`.
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace testsupport
