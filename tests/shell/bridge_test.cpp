// The portable half of the bridge: the reply tags the page's script shares with the native side,
// and where a message from the page goes.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "common/json_depth.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/dispatch.hpp"
#include "platform/shell/page_scripts.hpp"

namespace {

using shell::ReplyTag;
using shell::Route;

// For every entry in kReplyTags, its character and its name must be unique. The bridge script must
// declare it as name: 'c', where c is tag_char of that tag.
TEST(ReplyTags, ThePageScriptDeclaresEachTagFromTheNativeList) {
  const std::string& script = shell::bridge_script();
  std::set<char> chars;
  std::set<std::string_view> names;
  for (const auto& t : shell::kReplyTags) {
    EXPECT_TRUE(chars.insert(shell::tag_char(t.tag)).second) << t.name << " shares its character";
    EXPECT_TRUE(names.insert(t.name).second) << t.name;
    const std::string declared = std::string(t.name) + ": '" + shell::tag_char(t.tag) + "'";
    EXPECT_NE(script.find(declared), std::string::npos) << declared;
  }
  // Every tag the script compares an answer with is a named one, none a bare character.
  const std::regex bare(R"(\[0\]\s*[!=]==\s*'[^']')");
  EXPECT_FALSE(std::regex_search(script, bare));
  // clang-format off
  for (auto [use, tag] : {std::pair{"TAG.TEXT", ReplyTag::text}, {"TAG.JSON", ReplyTag::json},
                          {"TAG.ERROR", ReplyTag::error}, {"TAG.SLICED", ReplyTag::sliced},
                          {"TAG.SLICE", ReplyTag::slice}, {"TAG.LAST_SLICE", ReplyTag::last_slice},
                          {"TAG.HANDED_OVER", ReplyTag::handed_over}, {"TAG.FILE", ReplyTag::file}}) {
    // clang-format on
    EXPECT_NE(script.find(use), std::string::npos) << use << " is never read by the page";
  }
  // The slice and ready call names must appear in the script as quoted literals, the form it sends
  // them in.
  EXPECT_NE(script.find("'" + std::string(shell::kSliceCall) + "'"), std::string::npos);
  EXPECT_NE(script.find("'" + std::string(shell::kReadyCall) + "'"), std::string::npos);
}

TEST(ReplyTags, AnswersAndSlicesStartWithTheirTag) {
  // The first character of every encoded answer is its tag. A failure gets the error tag, and the
  // texts "{}" and "\"x\"" get the json and text tags.
  EXPECT_EQ(shell::encode_answer(common::fail("нет")).front(), shell::tag_char(ReplyTag::error));
  EXPECT_EQ(shell::encode_answer(std::string("{}")).front(), shell::tag_char(ReplyTag::json));
  EXPECT_EQ(shell::encode_answer(std::string("\"x\"")).front(), shell::tag_char(ReplyTag::text));
  shell::AnswerSlices slices;
  // An answer kSlice + 5 long is kept. Only a reply with the sliced tag goes out, and next is
  // called with the text after that tag.
  const std::string kept = slices.pass_or_keep(std::string(shell::AnswerSlices::kSlice + 5, 'a'));
  ASSERT_EQ(kept.front(), shell::tag_char(ReplyTag::sliced));
  // The kept text splits into a full slice and a 5-character last slice. A third next finds
  // nothing kept and answers with the error tag.
  EXPECT_EQ(slices.next(kept.substr(1)).front(), shell::tag_char(ReplyTag::slice));
  EXPECT_EQ(slices.next(kept.substr(1)).front(), shell::tag_char(ReplyTag::last_slice));
  EXPECT_EQ(slices.next(kept.substr(1)).front(), shell::tag_char(ReplyTag::error));
}

TEST(ReplyTags, AnAnswerTooLongForOneReplyGoesThroughTheExtensionOrInSlices) {
  struct Case {
    std::size_t size;
    bool extension;
    shell::AnswerWay way;
  } cases[] = {
      {0, true, shell::AnswerWay::in_reply},
      {shell::kAnswerSlice, true, shell::AnswerWay::in_reply},
      {shell::kAnswerSlice, false, shell::AnswerWay::in_reply},
      {shell::kAnswerSlice + 1, true, shell::AnswerWay::hand_over},
      {shell::kAnswerSlice + 1, false, shell::AnswerWay::slices},
      {50u << 20, false, shell::AnswerWay::slices},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::answer_way(c.size, c.extension), c.way) << c.size << " " << c.extension;
  // What goes in slices is what the slices keep: the reply's limit is theirs.
  shell::AnswerSlices slices;
  // An answer of exactly kAnswerSlice bytes comes back unchanged and untagged. One byte more is
  // kept and replaced by a sliced reply, so answer_way and AnswerSlices use the same limit.
  EXPECT_EQ(slices.pass_or_keep(std::string(shell::kAnswerSlice, 'a')).size(), shell::kAnswerSlice);
  EXPECT_EQ(slices.pass_or_keep(std::string(shell::kAnswerSlice + 1, 'a')).front(), shell::tag_char(ReplyTag::sliced));
}

TEST(PageMessages, MembersThatAreNoStringsAreAbsent) {
  // The third argument "file" sets wants_file. Name and args are copied as given.
  auto full = shell::page_message("load", R"({"a":1})", "file");
  EXPECT_EQ(full.name, "load");
  EXPECT_EQ(full.args, R"({"a":1})");
  EXPECT_TRUE(full.wants_file);
  // Absent members become an empty name and "{}" args. Any third argument other than "file", such
  // as "bytes", leaves wants_file false.
  auto bare = shell::page_message(std::nullopt, std::nullopt, "bytes");
  EXPECT_EQ(bare.name, "");
  EXPECT_EQ(bare.args, "{}");
  EXPECT_FALSE(bare.wants_file);
}

TEST(PageMessages, RouteAndRefusal) {
  // The text is kMaxJsonDepth + 1 opening brackets, one level over the limit and never closed.
  // too_deep is therefore decided from nesting alone, before the text has to be valid JSON.
  const std::string deep(common::kMaxJsonDepth + 1, '[');
  struct Case {
    std::string name, args;
    bool own_page, has_commands;
    Route route;
    std::string refusal;
  } cases[] = {
      {"plugin:__slice", "3", true, false, Route::slice, ""},
      {"plugin:__slice", "3", false, true, Route::foreign_page,
       "commands are answered only for the application's own page"},
      {"", "{}", true, true, Route::invalid, "invalid command message"},
      {"", "{}", false, true, Route::invalid, "invalid command message"},  // no name comes first
      {"load", "{}", false, true, Route::foreign_page, "commands are answered only for the application's own page"},
      {"load", deep, true, true, Route::too_deep, common::json_too_deep_text()},
      {"plugin:dialog|open", deep, true, true, Route::too_deep, common::json_too_deep_text()},
      {"plugin:dialog|open", "{}", true, false, Route::facility, ""},
      {"plugin:__ready", "{}", true, false, Route::facility, ""},
      {"load", "{}", true, false, Route::no_command, "Command load not found"},
      {"load", "{}", true, true, Route::command, ""},
  };
  for (const auto& c : cases) {
    // wants_file plays no part in routing, so it is always false here.
    shell::PageMessage m{c.name, c.args, false};
    const Route got = shell::route(m, c.own_page, c.has_commands);
    EXPECT_EQ(got, c.route) << c.name << " own " << c.own_page;
    EXPECT_EQ(shell::refusal(got, c.name), c.refusal) << c.name;
  }
}

}  // namespace
