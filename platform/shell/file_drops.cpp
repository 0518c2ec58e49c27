/*
 * Turns a desktop drag of files into page events. paths_from_uri_list reads the dropped
 * text/uri-list into local paths, and DragSession is a small state machine fed by motion, drop,
 * data and leave. A first motion asks for the data, which then becomes drag-enter while hovering
 * or drag-drop after a drop. A leave is only marked, so a drop right after it clears the mark.
 */
#include "platform/shell/file_drops.hpp"

#include <glib.h>

#include "common/json_writer.hpp"
#include "common/text.hpp"

namespace shell {

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < uri_list.size()) {
    size_t end = uri_list.find('\n', start);
    if (end == std::string_view::npos) end = uri_list.size();
    std::string line(uri_list.substr(start, end - start));
    // Past the end when the last line has no newline, which ends the loop.
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    // Returns null for addresses that are not local files, so those lines are skipped.
    gchar* file = g_filename_from_uri(line.c_str(), nullptr, nullptr);
    if (!file) continue;
    paths.emplace_back(file);
    g_free(file);
  }
  return paths;
}

namespace {
std::string paths_json(const std::vector<std::string>& paths) {
  common::JsonWriter w;
  w.begin_array();
  // File names are bytes here; the page gets text.
  for (const auto& p : paths) w.value(common::lossy_utf8(p));
  w.end_array();
  return w.take();
}
}  // namespace

std::string DragSession::position_json() const {
  common::JsonWriter w;
  // Logical to physical pixels: x 100 at scale 2 gives 200.
  w.begin_object().field("x", x_ * scale_).field("y", y_ * scale_).end_object();
  return w.take();
}

ShellEvent DragSession::leave_event() {
  state_ = State::idle;
  leave_pending_ = false;
  return {std::string(kDragLeave), "{}"};
}

DragSession::Step DragSession::motion(int x, int y) {
  Step step;
  // The held-back leave goes out first and resets the state to idle, so this motion starts a new
  // drag and requests the data again.
  if (leave_pending_) step.events.push_back(leave_event());  // the pointer left and came back
  x_ = x;
  y_ = y;
  switch (state_) {
    case State::idle:
      state_ = State::awaiting_data;
      step.request_data = true;
      break;
    case State::hovering:
      step.events.push_back({std::string(kDragOver), "{\"position\":" + position_json() + "}"});
      break;
    case State::awaiting_data:
    case State::dropping: break;
  }
  return step;
}

DragSession::Step DragSession::drop(int x, int y) {
  leave_pending_ = false;
  x_ = x;
  y_ = y;
  state_ = State::dropping;
  return {true, {}};
}

DragSession::Step DragSession::data(std::vector<std::string> paths) {
  Step step;
  std::string body = "{\"paths\":" + paths_json(paths) + ",\"position\":" + position_json() + "}";
  // Data that arrives while idle or hovering yields no event.
  if (state_ == State::dropping) {
    state_ = State::idle;
    step.events.push_back({std::string(kDragDrop), std::move(body)});
  } else if (state_ == State::awaiting_data) {
    state_ = State::hovering;
    step.events.push_back({std::string(kDragEnter), std::move(body)});
  }
  return step;
}

void DragSession::leave() {
  // A leave while idle or dropping is ignored, so the leave GTK sends before a drop cannot undo
  // it.
  if (state_ == State::hovering || state_ == State::awaiting_data) leave_pending_ = true;
}

std::optional<ShellEvent> DragSession::flush_leave() {
  if (!leave_pending_) return std::nullopt;
  return leave_event();
}

}  // namespace shell
