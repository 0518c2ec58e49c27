#pragma once
// Files dragged onto the window from the desktop. The page never sees the dropped files itself:
// the shell turns the drag into four events with the paths and the pointer position in physical
// pixels: "drag-enter" {paths, position}, "drag-over" {position}, "drag-drop" {paths, position}
// and "drag-leave" {}.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

inline constexpr std::string_view kDragEnter = "drag-enter";
inline constexpr std::string_view kDragOver = "drag-over";
inline constexpr std::string_view kDragDrop = "drag-drop";
inline constexpr std::string_view kDragLeave = "drag-leave";

struct ShellEvent {
  std::string name;
  std::string payload_json;
};

// Local paths of a text/uri-list: comment lines and addresses that are not local files are left out.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

// Follows one drag over the view. GTK gives the position with the motion and the drop, but the
// paths only after a data request; and it sends a leave just before every drop, so a leave is
// held back until the caller flushes it, and a drop that follows cancels it.
class DragSession {
 public:
  explicit DragSession(int scale = 1) : scale_(scale) {}
  void set_scale(int scale) { scale_ = scale; }

  struct Step {
    bool request_data = false;  // the caller must ask for the drag's data
    std::vector<ShellEvent> events;
  };
  Step motion(int x, int y);
  Step drop(int x, int y);
  Step data(std::vector<std::string> paths);
  // Holds the leave back; the caller flushes it shortly after unless a drop came first.
  void leave();
  bool leave_pending() const { return leave_pending_; }
  std::optional<ShellEvent> flush_leave();

 private:
  enum class State { idle, awaiting_data, hovering, dropping };
  std::string position_json() const;
  ShellEvent leave_event();

  int scale_;
  State state_ = State::idle;
  bool leave_pending_ = false;
  int x_ = 0;
  int y_ = 0;
};

}  // namespace shell
