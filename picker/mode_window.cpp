/*
 * Maps a launch mode to the settings of the one window it opens, and writes those settings as
 * JSON. mode_window starts from ModeWindow's defaults and changes only what differs per mode.
 * mode_window_json writes the fields, so the untouched defaults appear in its output too.
 */
#include "picker/mode_window.hpp"

#include "common/json_writer.hpp"
#include "picker/launch_options.hpp"

namespace picker {

ModeWindow mode_window(std::string_view mode) {
  ModeWindow w;
  if (mode == kModeAct) {
    w.label = "main";
    w.title = "Генерация акта";
    w.inner = {380, 170};
    w.resizable = false;
    w.always_on_top = true;
    w.shown_when_painted = true;
  } else if (mode == kModeCollector) {
    w.label = "collector";
    w.title = "Зентаро";
    w.inner = {720, 560};
    w.min_inner = Size{620, 460};
  } else {
    w.label = "main";
    w.title = mode == kModePeople ? "Выбор представителей" : "Выбор материала";
    w.inner = {1100, 750};
    w.min_inner = Size{1100, 480};
    w.visible = false;
    w.always_on_top = true;
    w.remembers_state = true;
  }
  return w;
}

std::string mode_window_json(const ModeWindow& w) {
  common::JsonWriter out;
  out.begin_object()
      .field("label", w.label)
      .field("page", w.page)
      .field("title", w.title)
      .field("width", w.inner.width)
      .field("height", w.inner.height);
  if (w.min_inner) {
    out.field("minWidth", w.min_inner->width).field("minHeight", w.min_inner->height);
  } else {
    // The minimum-size keys are always present, as null when the mode sets none, as in act mode.
    out.null_field("minWidth").null_field("minHeight");
  }
  out.field("resizable", w.resizable)
      .field("visible", w.visible)
      .field("decorations", w.decorations)
      .field("alwaysOnTop", w.always_on_top)
      .field("center", w.centered)
      .field("windowState", w.remembers_state)
      .end_object();
  return out.take();
}

}  // namespace picker
