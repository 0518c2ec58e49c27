#include "platform/shell/permissions.hpp"

#include <algorithm>
#include <iterator>

namespace shell {

namespace {
// What the page may call: messages and file dialogs; file reads (refused by scope); opening
// addresses; events; application and window information; the maximise toggle. Nothing that
// moves, resizes, retitles, hides or closes the window, nor any file write.
constexpr std::string_view kAllowed[] = {
    "dialog|message", "dialog|confirm", "dialog|open", "dialog|save",
    "fs|exists", "fs|mkdir", "fs|read_file", "fs|read_text_file", "fs|read_text_file_lines",
    "fs|read_text_file_lines_next", "fs|read_dir", "fs|read",
    "opener|open_url", "opener|open_path",
    "event|emit", "event|emit_to", "event|listen", "event|unlisten",
    "app|version", "app|name", "app|shell_version", "app|identifier", "app|bundle_type",
    "app|register_listener", "app|remove_listener", "app|supports_multiple_windows",
    "window|get_all_windows", "window|title", "window|theme", "window|scale_factor",
    "window|inner_position", "window|outer_position", "window|inner_size", "window|outer_size",
    "window|is_always_on_top", "window|is_closable", "window|is_decorated", "window|is_enabled",
    "window|is_focused", "window|is_fullscreen", "window|is_maximizable", "window|is_maximized",
    "window|is_minimizable", "window|is_minimized", "window|is_resizable", "window|is_visible",
    "window|current_monitor", "window|primary_monitor", "window|available_monitors",
    "window|monitor_from_point", "window|cursor_position", "window|activity_name",
    "window|scene_identifier", "window|internal_toggle_maximize",
    "webview|get_all_webviews", "webview|webview_position", "webview|webview_size",
    "webview|internal_toggle_devtools",
    "path|resolve_directory", "path|resolve", "path|normalize", "path|join", "path|dirname",
    "path|extname", "path|basename", "path|is_absolute",
    "image|new", "image|from_bytes", "image|from_path", "image|rgba", "image|size",
    "menu|new", "menu|append", "menu|prepend", "menu|insert", "menu|remove", "menu|remove_at",
    "menu|items", "menu|get", "menu|popup", "menu|set_as_app_menu", "menu|set_as_window_menu",
    "tray|new", "tray|set_icon", "tray|set_menu", "tray|set_tooltip", "resources|close",
};
}  // namespace

bool is_facility_call(std::string_view name) { return name.starts_with(kFacilityPrefix); }

PermissionSet default_permissions() { return kAllowed; }

bool facility_allowed(std::string_view name) { return facility_allowed(name, default_permissions()); }

bool facility_allowed(std::string_view name, PermissionSet allowed) {
  if (!is_facility_call(name)) return false;
  name.remove_prefix(kFacilityPrefix.size());
  // Asking and confirming are the message dialog with other buttons: one grant covers all three.
  if (name == "dialog|ask" || name == "dialog|confirm") {
    if (std::find(allowed.begin(), allowed.end(), "dialog|message") != allowed.end()) return true;
  }
  return std::find(allowed.begin(), allowed.end(), name) != allowed.end();
}

std::string refusal_text(std::string_view name, std::string_view label) {
  if (is_facility_call(name)) name.remove_prefix(kFacilityPrefix.size());
  std::string op(name);
  if (auto bar = op.find('|'); bar != std::string::npos) op[bar] = '.';
  return op + " not allowed. Permissions associated with this command: none granted to window " + std::string(label);
}

std::string forbidden_path_text(std::string_view path) {
  return "forbidden path: " + std::string(path);
}

}  // namespace shell
