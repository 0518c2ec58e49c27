/*
 * Answers the page's facility calls by operation name. kFacilities maps each name to the programs
 * granted it and to a handler. permission_set lists each program's granted names. run_facility
 * parses the arguments, finds the entry (falling back to the facility's catch-all) and lets its
 * handler reply through FacilityHost. Names that are not found, and entries without a handler,
 * reply that the operation is not available.
 */
#include "platform/shell/facilities.hpp"

#include <filesystem>
#include <vector>

#include "common/json_writer.hpp"
#include "common/text.hpp"
#include "platform/shell/addresses.hpp"

namespace shell {

// Returns null when args is not an object, when the key is missing, or when its value is JSON
// null, so callers treat all three the same.
const nlohmann::json* member(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

// Returns a string member's own text, and any other value as its JSON text: 5 gives "5", and a
// missing member gives an empty string.
std::string text_member(const nlohmann::json& args, const char* key) {
  const auto* v = member(args, key);
  if (!v) return {};
  return v->is_string() ? v->get<std::string>() : v->dump();
}

namespace {

// Returns the JSON literal as text, ready to be a whole answer.
std::string json_bool(bool flag) { return flag ? "true" : "false"; }

// Returns a quoted JSON string; the text is first made valid UTF-8 by lossy_utf8.
std::string json_text(std::string_view text) {
  std::string out;
  common::append_json_string(out, common::lossy_utf8(text));
  return out;
}

// A successful status answers JSON null, and a failed one answers its error text.
common::Result<std::string> done_or_error(const common::Status& status) {
  return status ? common::Result<std::string>(std::string("null")) : common::fail(status.error());
}

// For example, "menu|new is not available on this platform".
void not_available(std::string_view op, const ReplyFn& reply) {
  reply(common::fail(std::string(op) + " is not available on this platform"));
}

// ---- handlers, one per kind of answer ----------------------------------------------------------

void null_answer(FacilityHost&, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  reply(std::string("null"));  // listeners live in the page's bridge
}
void true_answer(FacilityHost&, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  reply(std::string("true"));
}
void false_answer(FacilityHost&, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  reply(std::string("false"));
}

void message(FacilityHost& host, std::string_view, const nlohmann::json& args, const ReplyFn& reply) {
  // The message box does not hold the page: the call answers when the box is closed, and the
  // page's alert does not wait for that.
  host.message_box(text_member(args, "message"), false, [reply](bool) { reply(std::string("null")); });
}
// The answer is the boolean the box hands back, as JSON true or false.
void confirm(FacilityHost& host, std::string_view, const nlohmann::json& args, const ReplyFn& reply) {
  host.message_box(text_member(args, "message"), true, [reply](bool ok) { reply(json_bool(ok)); });
}
// Open and save use the same host dialog; only the flag differs: false here, true in save_dialog.
void open_dialog(FacilityHost& host, std::string_view, const nlohmann::json& args, const ReplyFn& reply) {
  host.file_dialog(args, false, reply);
}
void save_dialog(FacilityHost& host, std::string_view, const nlohmann::json& args, const ReplyFn& reply) {
  host.file_dialog(args, true, reply);
}

// The file-system facility's scope holds no path.
void forbidden_path(FacilityHost&, std::string_view, const nlohmann::json& args, const ReplyFn& reply) {
  // Every path is refused. With no path member, the refusal is built from an empty text.
  reply(common::fail(forbidden_path_text(text_member(args, "path"))));
}

void open_address(FacilityHost& host, std::string_view op, const nlohmann::json& args, const ReplyFn& reply) {
  // open_url reads the url member; every other operation that comes here reads path.
  std::string address = text_member(args, op == "opener|open_url" ? "url" : "path");
  // The check comes before the host is asked to open anything; a refused address is echoed back in
  // the error.
  if (!is_openable_address(address)) {
    reply(common::fail("Not allowed to open " + address));
    return;
  }
  // The answer is null on success, or the host's error text.
  reply(done_or_error(host.open_address(address)));
}

void emit(FacilityHost& host, std::string_view, const nlohmann::json& args, const ReplyFn& reply) {
  const auto* payload = member(args, "payload");
  // The payload travels as its JSON text, unchanged, or as null when it is missing or null. The
  // event name may be empty.
  host.push_event({text_member(args, "event"), payload ? payload->dump() : "null"});
  // The reply is given at once, without waiting for the event to reach the page.
  reply(std::string("null"));
}

void app_version(FacilityHost& host, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  // The version, name and identifier are read from the application's configuration and answered as
  // JSON strings.
  reply(json_text(host.app_config().version));
}
void app_name(FacilityHost& host, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  reply(json_text(host.app_config().product_name));
}
void app_identifier(FacilityHost& host, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  reply(json_text(host.app_config().identifier));
}
void shell_version(FacilityHost& host, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  // The engine's version reported by the host, answered as a JSON string.
  reply(json_text(host.engine_version()));
}

void all_windows(FacilityHost& host, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  // There is a single window, so the array holds only its configured label.
  reply("[" + json_text(host.app_config().window.label) + "]");
}
void title(FacilityHost& host, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  reply(json_text(host.title()));
}
void scale_factor(FacilityHost& host, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  // The integer scale is made into a JSON float: 2 becomes "2.0".
  reply(std::to_string(host.scale_factor()) + ".0");
}
void window_size(FacilityHost& host, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  // Serves both inner and outer size.
  int w = 0, h = 0;
  host.size(w, h);
  const int scale = host.scale_factor();
  common::JsonWriter out;
  // The host's size times the integer scale: 800 by 600 at scale 2 answers height 1200 and width
  // 1600.
  out.begin_object().field("height", h * scale).field("width", w * scale).end_object();
  reply(out.take());
}
void is_maximized(FacilityHost& host, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  // Maximised and focused are asked of the host each time; the three flags below are read from the
  // configuration instead.
  reply(json_bool(host.is_maximized()));
}
void is_focused(FacilityHost& host, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  reply(json_bool(host.is_focused()));
}
void is_resizable(FacilityHost& host, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  // Answered from the configured window, not from the live one.
  reply(json_bool(host.app_config().window.resizable));
}
void is_decorated(FacilityHost& host, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  reply(json_bool(host.app_config().window.decorations));
}
void is_always_on_top(FacilityHost& host, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  reply(json_bool(host.app_config().window.always_on_top));
}
void toggle_maximize(FacilityHost& host, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  // Toggles first, then answers null; nothing reports whether the window actually changed.
  host.toggle_maximize();
  reply(std::string("null"));
}
void close_window(FacilityHost& host, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  // Answered first: the page goes away with the window.
  reply(std::string("null"));
  host.close_soon();
}

// The window-state facility runs only for a window that keeps its state.
bool state_kept(FacilityHost& host, const ReplyFn& reply) {
  // An empty state file means the window keeps no state. When false is returned, the error has
  // already been given, so the caller must not reply again.
  if (!host.app_config().window.state_file.empty()) return true;
  reply(common::fail("the window-state facility is not running"));
  return false;
}
void state_filename(FacilityHost& host, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  if (state_kept(host, reply))
    reply(json_text(std::filesystem::path(host.app_config().window.state_file).filename().string()));
}
void save_state(FacilityHost& host, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  // Answers null when saving worked, or the save's error text.
  if (state_kept(host, reply)) reply(done_or_error(host.save_state()));
}
void restore_state(FacilityHost& host, std::string_view, const nlohmann::json&, const ReplyFn& reply) {
  if (!state_kept(host, reply)) return;
  // The restore gives no status, so the answer is always null.
  host.restore_state();
  reply(std::string("null"));
}
void unknown_state_operation(FacilityHost& host, std::string_view op, const nlohmann::json&, const ReplyFn& reply) {
  // Unlisted window-state operations report that they are unavailable, but only while the facility
  // runs; otherwise the not-running error is given.
  if (state_kept(host, reply)) not_available(op, reply);
}

// Every operation a window may be granted. quobel's windows: messages and file dialogs, file
// reads (refused by scope), opening addresses, events, application and window information, the
// maximise toggle. The picker's: the built-in groups' defaults, closing the window, the message,
// open and save dialogs and the window-state facility, no file access and no opening. Neither
// grants anything that moves, resizes, retitles, hides or creates a window, nor any file write.
// clang-format off
constexpr Facility kFacilities[] = {
    {"dialog|message", kQuobel|kPicker, message},
    {"dialog|confirm", kQuobel, confirm},
    {"dialog|open", kQuobel|kPicker, open_dialog},
    {"dialog|save", kQuobel|kPicker, save_dialog},
    {"fs|exists", kQuobel, forbidden_path},
    {"fs|mkdir", kQuobel, forbidden_path},
    {"fs|read_file", kQuobel, forbidden_path},
    {"fs|read_text_file", kQuobel, forbidden_path},
    {"fs|read_text_file_lines", kQuobel, forbidden_path},
    {"fs|read_text_file_lines_next", kQuobel, forbidden_path},
    {"fs|read_dir", kQuobel, forbidden_path},
    {"fs|read", kQuobel, forbidden_path},
    {"fs|*", 0, forbidden_path},
    {"opener|open_url", kQuobel, open_address},
    {"opener|open_path", kQuobel, open_address},
    {"event|emit", kQuobel|kPicker, emit},
    {"event|emit_to", kQuobel|kPicker, emit},
    {"event|listen", kQuobel|kPicker, null_answer},
    {"event|unlisten", kQuobel|kPicker, null_answer},
    {"app|version", kQuobel|kPicker, app_version},
    {"app|name", kQuobel|kPicker, app_name},
    {"app|shell_version", kQuobel|kPicker, shell_version},
    {"app|identifier", kQuobel|kPicker, app_identifier},
    {"app|bundle_type", kQuobel|kPicker, null_answer},
    {"app|register_listener", kQuobel|kPicker, null_answer},
    {"app|remove_listener", kQuobel|kPicker, null_answer},
    {"app|supports_multiple_windows", kQuobel|kPicker, false_answer},
    {"window|get_all_windows", kQuobel|kPicker, all_windows},
    {"window|title", kQuobel|kPicker, title},
    {"window|theme", kQuobel|kPicker, nullptr},
    {"window|scale_factor", kQuobel|kPicker, scale_factor},
    {"window|inner_position", kQuobel|kPicker, nullptr},
    {"window|outer_position", kQuobel|kPicker, nullptr},
    {"window|inner_size", kQuobel|kPicker, window_size},
    {"window|outer_size", kQuobel|kPicker, window_size},
    {"window|is_always_on_top", kQuobel|kPicker, is_always_on_top},
    {"window|is_closable", kQuobel|kPicker, true_answer},
    {"window|is_decorated", kQuobel|kPicker, is_decorated},
    {"window|is_enabled", kQuobel|kPicker, true_answer},
    {"window|is_focused", kQuobel|kPicker, is_focused},
    {"window|is_fullscreen", kQuobel|kPicker, false_answer},
    {"window|is_maximizable", kQuobel|kPicker, true_answer},
    {"window|is_maximized", kQuobel|kPicker, is_maximized},
    {"window|is_minimizable", kQuobel|kPicker, true_answer},
    {"window|is_minimized", kQuobel|kPicker, false_answer},
    {"window|is_resizable", kQuobel|kPicker, is_resizable},
    {"window|is_visible", kQuobel|kPicker, true_answer},
    {"window|current_monitor", kQuobel|kPicker, nullptr},
    {"window|primary_monitor", kQuobel|kPicker, nullptr},
    {"window|available_monitors", kQuobel|kPicker, nullptr},
    {"window|monitor_from_point", kQuobel|kPicker, nullptr},
    {"window|cursor_position", kQuobel|kPicker, nullptr},
    {"window|activity_name", kQuobel|kPicker, nullptr},
    {"window|scene_identifier", kQuobel|kPicker, nullptr},
    {"window|internal_toggle_maximize", kQuobel|kPicker, toggle_maximize},
    {"window|close", kPicker, close_window},
    {"webview|get_all_webviews", kQuobel|kPicker, nullptr},
    {"webview|webview_position", kQuobel|kPicker, nullptr},
    {"webview|webview_size", kQuobel|kPicker, nullptr},
    {"webview|internal_toggle_devtools", kQuobel|kPicker, nullptr},
    {"path|resolve_directory", kQuobel|kPicker, nullptr},
    {"path|resolve", kQuobel|kPicker, nullptr},
    {"path|normalize", kQuobel|kPicker, nullptr},
    {"path|join", kQuobel|kPicker, nullptr},
    {"path|dirname", kQuobel|kPicker, nullptr},
    {"path|extname", kQuobel|kPicker, nullptr},
    {"path|basename", kQuobel|kPicker, nullptr},
    {"path|is_absolute", kQuobel|kPicker, nullptr},
    {"image|new", kQuobel|kPicker, nullptr},
    {"image|from_bytes", kQuobel|kPicker, nullptr},
    {"image|from_path", kQuobel|kPicker, nullptr},
    {"image|rgba", kQuobel|kPicker, nullptr},
    {"image|size", kQuobel|kPicker, nullptr},
    {"menu|new", kQuobel|kPicker, nullptr},
    {"menu|append", kQuobel|kPicker, nullptr},
    {"menu|prepend", kQuobel|kPicker, nullptr},
    {"menu|insert", kQuobel|kPicker, nullptr},
    {"menu|remove", kQuobel|kPicker, nullptr},
    {"menu|remove_at", kQuobel|kPicker, nullptr},
    {"menu|items", kQuobel|kPicker, nullptr},
    {"menu|get", kQuobel|kPicker, nullptr},
    {"menu|popup", kQuobel|kPicker, nullptr},
    {"menu|set_as_app_menu", kQuobel|kPicker, nullptr},
    {"menu|set_as_window_menu", kQuobel|kPicker, nullptr},
    {"menu|create_default", kPicker, nullptr},
    {"menu|set_as_windows_menu_for_nsapp", kPicker, nullptr},
    {"menu|set_as_help_menu_for_nsapp", kPicker, nullptr},
    {"menu|text", kPicker, nullptr},
    {"menu|set_text", kPicker, nullptr},
    {"menu|is_enabled", kPicker, nullptr},
    {"menu|set_enabled", kPicker, nullptr},
    {"menu|is_checked", kPicker, nullptr},
    {"menu|set_checked", kPicker, nullptr},
    {"menu|set_accelerator", kPicker, nullptr},
    {"menu|set_icon", kPicker, nullptr},
    {"tray|new", kQuobel|kPicker, nullptr},
    {"tray|set_icon", kQuobel|kPicker, nullptr},
    {"tray|set_menu", kQuobel|kPicker, nullptr},
    {"tray|set_tooltip", kQuobel|kPicker, nullptr},
    {"tray|get_by_id", kPicker, nullptr},
    {"tray|remove_by_id", kPicker, nullptr},
    {"tray|set_title", kPicker, nullptr},
    {"tray|set_visible", kPicker, nullptr},
    {"tray|set_temp_dir_path", kPicker, nullptr},
    {"tray|set_icon_as_template", kPicker, nullptr},
    {"tray|set_icon_with_as_template", kPicker, nullptr},
    {"tray|set_show_menu_on_left_click", kPicker, nullptr},
    {"resources|close", kQuobel|kPicker, nullptr},
    {"window-state|filename", kPicker, state_filename},
    {"window-state|restore_state", kPicker, restore_state},
    {"window-state|save_window_state", kPicker, save_state},
    {"window-state|*", 0, unknown_state_operation},
};
// clang-format on

std::vector<std::string_view> granted_by(Grant program) {
  // Lists each entry whose grant bits share one with `program`, in table order.
  std::vector<std::string_view> ops;
  for (const auto& f : kFacilities) {
    // Catch-all entries ending in |* are only fallbacks for find_facility and never become
    // permissions.
    if ((f.grants & program) && !f.op.ends_with("|*")) ops.push_back(f.op);
  }
  return ops;
}

// A plain linear scan over the table; an exact name wins over a catch-all.
const Facility* find_facility(std::string_view op) {
  for (const auto& f : kFacilities) {
    if (f.op == op) return &f;
  }
  // The facility's own answer for its other operations.
  const std::string any = std::string(op.substr(0, op.find('|'))) + "|*";
  for (const auto& f : kFacilities) {
    if (f.op == any) return &f;
  }
  // Nothing matched, and run_facility answers not available.
  return nullptr;
}

}  // namespace

// The whole table, catch-all entries included, in declaration order.
std::span<const Facility> facilities() { return kFacilities; }

PermissionSet permission_set(Program program) {
  // Each program's list is built once, by a function-local static, on the first call.
  static const std::vector<std::string_view> quobel = granted_by(kQuobel);
  static const std::vector<std::string_view> picker = granted_by(kPicker);
  // Any program other than picker gets the other list.
  return program == Program::picker ? PermissionSet(picker) : PermissionSet(quobel);
}

void run_facility(FacilityHost& host, std::string_view op, std::string_view args_json, const ReplyFn& reply) {
  // Parsing does not throw. Malformed text becomes an empty object, so every member reads as
  // missing. Valid JSON that is not an object is kept, and member finds nothing in it.
  nlohmann::json args = nlohmann::json::parse(args_json, nullptr, false);
  if (args.is_discarded()) args = nlohmann::json::object();
  const Facility* facility = find_facility(op);
  // A known name with a null handler answers the same as an unknown name.
  if (!facility || !facility->handler) {
    not_available(op, reply);
    return;
  }
  // The handler gives its own reply, at once or later through a callback, as the message box and
  // the dialogs do.
  facility->handler(host, op, args, reply);
}

}  // namespace shell
