#pragma once
// The one window each launch mode opens, and whether its size and place are remembered.
#include <optional>
#include <string>
#include <string_view>

namespace picker {

struct Size {
  int width = 0;
  int height = 0;
};

struct ModeWindow {
  std::string label;  // "main", or "collector" in collector mode
  std::string page = "index.html";
  std::string title;
  Size inner;
  std::optional<Size> min_inner;
  bool resizable = true;
  bool visible = true;  // the picker window is created hidden and shown once its state is applied
  bool decorations = true;
  bool always_on_top = false;
  bool centered = true;
  // Shown once its page has painted, not blank before (the act window, which opens and goes alone).
  bool shown_when_painted = false;
  // The window-state facility is registered (size, position and the like kept per label).
  bool remembers_state = false;
};

// Modes are compared byte for byte: "People" is not "people".
ModeWindow mode_window(std::string_view mode);

// The settings as one compact JSON object (the driver prints it first).
std::string mode_window_json(const ModeWindow& window);

}  // namespace picker
