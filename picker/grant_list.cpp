#include "picker/grant_list.hpp"

namespace picker {

namespace {

// The shell's default sets of its built-in groups, plus closing the window, the three dialogs and
// the window-state facility. Nothing that moves, resizes, retitles, hides or creates a window,
// nothing that prints, and no file access.
constexpr std::string_view kGrants[] = {
    // application information
    "app|version", "app|name", "app|identifier", "app|shell_version", "app|bundle_type",
    "app|supports_multiple_windows", "app|register_listener", "app|remove_listener",
    // events
    "event|listen", "event|unlisten", "event|emit", "event|emit_to",
    // images
    "image|new", "image|from_bytes", "image|from_path", "image|rgba", "image|size",
    // menus
    "menu|new", "menu|append", "menu|prepend", "menu|insert", "menu|remove", "menu|remove_at", "menu|items",
    "menu|get", "menu|popup", "menu|create_default", "menu|set_as_app_menu", "menu|set_as_window_menu",
    "menu|set_as_windows_menu_for_nsapp", "menu|set_as_help_menu_for_nsapp", "menu|text", "menu|set_text",
    "menu|is_enabled", "menu|set_enabled", "menu|is_checked", "menu|set_checked", "menu|set_accelerator",
    "menu|set_icon",
    // paths
    "path|resolve_directory", "path|resolve", "path|normalize", "path|join", "path|dirname", "path|extname",
    "path|basename", "path|is_absolute",
    // resources
    "resources|close",
    // tray
    "tray|new", "tray|get_by_id", "tray|remove_by_id", "tray|set_icon", "tray|set_menu", "tray|set_tooltip",
    "tray|set_title", "tray|set_visible", "tray|set_temp_dir_path", "tray|set_icon_as_template",
    "tray|set_icon_with_as_template", "tray|set_show_menu_on_left_click",
    // web views
    "webview|get_all_webviews", "webview|webview_position", "webview|webview_size", "webview|internal_toggle_devtools",
    // windows
    "window|get_all_windows", "window|scale_factor", "window|inner_position", "window|outer_position",
    "window|inner_size", "window|outer_size", "window|is_fullscreen", "window|is_minimized", "window|is_maximized",
    "window|is_focused", "window|is_decorated", "window|is_resizable", "window|is_maximizable",
    "window|is_minimizable", "window|is_closable", "window|is_visible", "window|is_enabled",
    "window|is_always_on_top", "window|title", "window|theme", "window|current_monitor", "window|primary_monitor",
    "window|monitor_from_point", "window|available_monitors", "window|cursor_position", "window|activity_name",
    "window|scene_identifier", "window|internal_toggle_maximize", "window|close",
    // dialogs (ask and confirm are the message dialog)
    "dialog|message", "dialog|open", "dialog|save",
    // window state
    "window-state|filename", "window-state|restore_state", "window-state|save_window_state",
};

}  // namespace

std::span<const std::string_view> window_grants() { return kGrants; }

}  // namespace picker
