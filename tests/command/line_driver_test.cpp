// The driver's line protocol: answers in call order whatever order they arrive in, events as they
// are sent, unreadable lines answered, and the command list's line format.
#include "common/command/line_driver.hpp"

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace cmd = common::command;

// Everything written to a temporary file, as lines.
std::vector<std::string> lines_of(std::FILE* f) {
  // The driver wrote through this same FILE, so it must be rewound before reading; any text after
  // the last newline is not returned.
  std::rewind(f);
  std::vector<std::string> lines;
  std::string line;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  return lines;
}

// There are six input lines: a call held for later, a blank line, a call answered at once, text
// that is not JSON, JSON that is not an object, and a call with nested args. The blank line gets
// no answer, and the handler never sees the two unreadable lines.
TEST(LineDriver, AnswersInCallOrderWithEventsAsSent) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  cmd::LineOutput out(f);
  std::istringstream in(
      "{\"cmd\":\"later\",\"args\":{\"n\":1}}\n"
      "\n"
      "{\"cmd\":\"now\"}\n"
      "not json\n"
      "[\"now\"]\n"
      "{\"cmd\":\"now\",\"args\":{\"x\":[1,\"ы\"]}}\n");
  std::vector<std::string> seen_args;
  cmd::ReplyFn held;
  // A call without args reaches the handler with {} as its args text, and non-ASCII characters in
  // args pass through as they are.
  cmd::serve_lines(in, out, [&](std::string_view name, std::string_view args, cmd::ReplyFn reply) {
    seen_args.push_back(std::string(name) + " " + std::string(args));
    if (name == "later") {
      held = std::move(reply);  // answered after the calls that follow it
      return;
    }
    // Events are written at once, ahead of answers still waiting, which is why both ticks come
    // first.
    out.event("tick", "");
    reply(std::string("true"));
  });
  // Answering the first call only now lets the answers queued behind it out, so output follows
  // call order and not answer order; the quotes in the error are escaped in its line.
  held(common::fail("late \"one\""));

  EXPECT_EQ(seen_args, (std::vector<std::string>{"later {\"n\":1}", "now {}", "now {\"x\":[1,\"ы\"]}"}));
  auto lines = lines_of(f);
  std::fclose(f);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], R"({"event":"tick","payload":null})");
  EXPECT_EQ(lines[1], R"({"event":"tick","payload":null})");
  EXPECT_EQ(lines[2], R"({"ok":false,"error":"late \"one\""})");
  EXPECT_EQ(lines[3], R"({"ok":true,"value":true})");
  // Only the prefix is checked, since the rest is the parser's own message.
  EXPECT_EQ(lines[4].rfind(R"({"ok":false,"error":"unreadable call: )", 0), 0u) << lines[4];
  EXPECT_EQ(lines[5], R"({"ok":false,"error":"unreadable call: expected {\"cmd\":NAME,\"args\":{...}}"})");
  EXPECT_EQ(lines[6], R"({"ok":true,"value":true})");
}

// Lines come out sorted by name whatever the input order, names are JSON-escaped, and the async
// flag does not appear.
TEST(LineDriver, CommandListIsOneSortedLinePerCommand) {
  std::vector<cmd::CommandInfo> commands{
      {"set_page_rotation", {"pageId", "rotation"}, false},
      {"get_app_dir", {}, false},
      {"a\"b", {"k"}, true},
  };
  EXPECT_EQ(cmd::command_list_text(commands),
            "{\"cmd\":\"a\\\"b\",\"keys\":[\"k\"]}\n"
            "{\"cmd\":\"get_app_dir\",\"keys\":[]}\n"
            "{\"cmd\":\"set_page_rotation\",\"keys\":[\"pageId\",\"rotation\"]}\n");
}

}  // namespace
