/*
 * Keeps one JSON object that maps each window label to its size, position and flags. Reading
 * parses the whole file and keeps only the entries that pass from_value. Writing reads that map,
 * replaces one label, serializes every entry again and stores the result through the common file
 * system layer. Because writing starts from what reading kept, entries rejected on reading are not
 * written back.
 */
#include "platform/shell/window_state.hpp"

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "common/fs.hpp"
#include "common/json_writer.hpp"

namespace shell {

namespace {

// An entry needs an integer width and height above zero, or it is dropped. x and y stay 0 when
// missing or not integers, and each flag keeps its default when missing or not boolean. Example:
// {"width":800,"height":600,"x":"a"} gives x 0 and visible true.
std::optional<WindowState> from_value(const nlohmann::json& v) {
  if (!v.is_object()) return std::nullopt;
  WindowState s;
  auto number = [&](const char* key, int& into) {
    auto it = v.find(key);
    if (it == v.end() || !it->is_number_integer()) return false;
    into = it->get<int>();
    return true;
  };
  auto flag = [&](const char* key, bool& into) {
    auto it = v.find(key);
    if (it != v.end() && it->is_boolean()) into = it->get<bool>();
  };
  if (!number("width", s.width) || !number("height", s.height) || s.width <= 0 || s.height <= 0) return std::nullopt;
  number("x", s.x);
  number("y", s.y);
  flag("maximized", s.maximized);
  flag("visible", s.visible);
  flag("decorated", s.decorated);
  flag("fullscreen", s.fullscreen);
  return s;
}

void write_state(common::JsonWriter& out, const WindowState& s) {
  out.begin_object()
      .field("width", s.width)
      .field("height", s.height)
      .field("x", s.x)
      .field("y", s.y)
      .field("maximized", s.maximized)
      .field("visible", s.visible)
      .field("decorated", s.decorated)
      .field("fullscreen", s.fullscreen)
      .end_object();
}

}  // namespace

std::map<std::string, WindowState> read_window_states(const std::string& file) {
  std::map<std::string, WindowState> out;
  auto text = common::fs::current().read_file(file);
  if (!text) return out;
  // Parsing without exceptions yields a discarded value on bad text, which is not an object, so a
  // corrupt file reads as an empty map.
  auto all = nlohmann::json::parse(*text, nullptr, false);
  if (!all.is_object()) return out;
  for (const auto& [label, value] : all.items()) {
    if (auto s = from_value(value)) out.emplace(label, *s);
  }
  return out;
}

std::optional<WindowState> read_window_state(const std::string& file, std::string_view label) {
  auto all = read_window_states(file);
  auto it = all.find(std::string(label));
  if (it == all.end()) return std::nullopt;
  return it->second;
}

common::Status write_window_state(const std::string& file, std::string_view label, const WindowState& state) {
  auto all = read_window_states(file);
  all[std::string(label)] = state;
  common::JsonWriter out;
  out.begin_object();
  for (const auto& [name, s] : all) {
    out.key(name);
    write_state(out, s);
  }
  out.end_object();
  auto& fs = common::fs::current();
  std::filesystem::path path(file);
  if (auto made = fs.create_dirs(path.parent_path()); !made) return made;
  std::string temp = file + ".tmp";
  if (auto written = fs.write_file(temp, out.str()); !written) return written;
  return fs.rename(temp, file);
}

std::string window_state_file(std::string_view identifier) {
  std::string base;
  // XDG_CONFIG_HOME counts only when it starts with '/'. Example: it unset, HOME=/home/u and
  // identifier "app" give /home/u/.config/app/.window-state.json.
  if (const char* v = std::getenv("XDG_CONFIG_HOME"); v && *v == '/') {
    base = v;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.config";
  }
  return base + "/" + std::string(identifier) + "/.window-state.json";
}

}  // namespace shell
