#pragma once
// What a window remembers between runs, per label, in one small JSON file:
// {"main":{"width":1100,"height":750,"x":10,"y":20,"maximized":false,"visible":true,
// "decorated":true,"fullscreen":false}}. No GTK here: the shell reads and writes the window.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace shell {

struct WindowState {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
};

// Every label's state in the file; a missing or unreadable file, or a damaged entry, gives none
// for it (a program must start even when its state file is broken).
std::map<std::string, WindowState> read_window_states(const std::string& file);
std::optional<WindowState> read_window_state(const std::string& file, std::string_view label);
// Replaces the label's entry and keeps the others; written to a temporary file, then renamed.
common::Status write_window_state(const std::string& file, std::string_view label, const WindowState& state);

// "$XDG_CONFIG_HOME/<identifier>/.window-state.json" (else ~/.config/...).
std::string window_state_file(std::string_view identifier);

}  // namespace shell
