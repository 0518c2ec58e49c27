/*
 * Checks the list of window operation grants. It must hold exactly 99 distinct entries of the form
 * group|operation with fixed counts per group. It must include the operations the pages rely on
 * and exclude those they must not have.
 */
#include "picker/grant_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace {

TEST(GrantList, NinetyNineDistinctOperations) {
  auto grants = picker::window_grants();
  std::set<std::string_view> distinct(grants.begin(), grants.end());
  EXPECT_EQ(grants.size(), 99u);
  EXPECT_EQ(distinct.size(), grants.size());
  std::map<std::string, int> per_group;
  // The group is the text before the first '|'. The expected counts below add up to 99.
  for (auto g : grants) per_group[std::string(g.substr(0, g.find('|')))]++;
  std::map<std::string, int> expected = {{"app", 8},     {"event", 4},     {"image", 5},       {"menu", 22},
                                         {"path", 8},    {"resources", 1}, {"tray", 12},       {"webview", 4},
                                         {"window", 29}, {"dialog", 3},    {"window-state", 3}};
  EXPECT_EQ(per_group, expected);
}

TEST(GrantList, WhatThePagesUseAndWhatTheyMayNot) {
  auto grants = picker::window_grants();
  auto has = [&](std::string_view op) { return std::find(grants.begin(), grants.end(), op) != grants.end(); };
  for (auto op : {"event|listen", "event|unlisten", "window|close", "dialog|open", "dialog|message"})
    EXPECT_TRUE(has(op)) << op;
  // None of these may be granted: moving, resizing, retitling, hiding, focusing or dragging the
  // window, creating windows, printing, reading files, opening URLs or paths, or confirm dialogs.
  for (auto op : {"window|set_size", "window|set_position", "window|set_title", "window|hide", "window|create",
                  "window|set_focus", "window|start_dragging", "webview|print", "fs|read_file", "opener|open_url",
                  "opener|open_path", "dialog|confirm"})
    EXPECT_FALSE(has(op)) << op;
}

}  // namespace
