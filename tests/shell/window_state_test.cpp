/*
 * Tests that window size, position and flags are saved per window label in one JSON file and read
 * back, and that unreadable content reads as no state. They also check which folder holds that
 * file and how the per-program permission lists allow or refuse plugin commands. The fixture gives
 * each test a fresh temporary directory whose "app" subfolder does not exist yet, so the first
 * save has to create it.
 */
#include "platform/shell/window_state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/shell/permissions.hpp"

namespace {

class WindowStateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp needs a writable buffer ending in six X characters and fills them in place, which is
    // why a non-const string's data() is passed.
    std::string pattern = (std::filesystem::temp_directory_path() / "window-state-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    // Only the temporary directory exists; the "app" folder inside it is left for
    // write_window_state to create.
    file_ = (dir_ / "app" / ".window-state.json").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  std::string file_;
};

TEST_F(WindowStateFile, KeepsEachLabelApart) {
  // Reading before anything was written shows that a missing file gives an empty result rather
  // than an error.
  EXPECT_FALSE(shell::read_window_state(file_, "main"));
  // The negative coordinate is checked on reading back, so positions above or left of the screen
  // origin survive a round trip.
  shell::WindowState main{1200, 800, 10, -20, true, false, true, false};
  ASSERT_TRUE(shell::write_window_state(file_, "main", main));
  ASSERT_TRUE(
      shell::write_window_state(file_, "collector", shell::WindowState{720, 560, 0, 0, false, true, false, true}));
  auto back = shell::read_window_state(file_, "main");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 1200);
  EXPECT_EQ(back->y, -20);
  EXPECT_TRUE(back->maximized);
  EXPECT_FALSE(back->visible);
  auto other = shell::read_window_state(file_, "collector");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->decorated);
  EXPECT_TRUE(other->fullscreen);
  // After both saves no file with the ".tmp" suffix is left beside the state file.
  EXPECT_FALSE(std::filesystem::exists(file_ + ".tmp"));
}

TEST_F(WindowStateFile, ABrokenFileOrEntryIsNoState) {
  // These cases write the file directly rather than through write_window_state, so its folder is
  // made by hand.
  std::filesystem::create_directories(std::filesystem::path(file_).parent_path());
  // The cases are an empty file, a truncated object, a top-level array, a width given as text, a
  // zero width and an entry that is an array instead of an object; each must read as no state.
  for (const char* text : {"", "{", "[]", R"({"main":{"width":"wide","height":3}})",
                           R"({"main":{"width":0,"height":3}})", R"({"main":[1,2]})"}) {
    // The temporary stream truncates the file and is closed at the end of the statement, so the
    // text is on disk before the read.
    std::ofstream(file_) << text;
    EXPECT_FALSE(shell::read_window_state(file_, "main")) << text;
  }
  // A broken file is replaced by the next save.
  ASSERT_TRUE(shell::write_window_state(file_, "main", shell::WindowState{900, 600}));
  EXPECT_EQ(shell::read_window_state(file_, "main")->width, 900);
}

TEST(WindowStateFolder, FollowsXdgConfigHome) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because a later setenv may invalidate the pointer getenv returned.
  std::string keep = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  // The file path is XDG_CONFIG_HOME, then the identifier as a folder, then ".window-state.json".
  EXPECT_EQ(shell::window_state_file("ru.veltrana.picker"), "/cfg/ru.veltrana.picker/.window-state.json");
  // The variable is restored or removed so later tests see the environment they started with.
  if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

TEST(PermissionSets, EachProgramItsOwn) {
  // Entries name a plugin and a command without the "plugin:" prefix that calls carry.
  constexpr std::string_view picker[] = {"dialog|message", "window|close", "event|listen"};
  EXPECT_TRUE(shell::facility_allowed("plugin:window|close", picker));
  EXPECT_TRUE(shell::facility_allowed("plugin:dialog|confirm", picker));  // the message dialog with two buttons
  // Granting dialog|message also allows confirm and ask, but the next line shows it does not allow
  // open.
  EXPECT_TRUE(shell::facility_allowed("plugin:dialog|ask", picker));
  EXPECT_FALSE(shell::facility_allowed("plugin:dialog|open", picker));
  EXPECT_FALSE(shell::facility_allowed("plugin:fs|read_file", picker));
  EXPECT_FALSE(shell::facility_allowed("plugin:window|close"));  // not quobel's
  constexpr std::string_view none[] = {"event|listen"};
  EXPECT_FALSE(shell::facility_allowed("plugin:dialog|confirm", none));
  // refusal_text drops the prefix, turns the bar into a dot and names the refusing window by its
  // label.
  EXPECT_EQ(shell::refusal_text("plugin:window|set_size", "collector"),
            "window.set_size not allowed. Permissions associated with this command: none granted to window collector");
}

}  // namespace
