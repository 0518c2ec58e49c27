/*
 * Decides whether a window may call one of the shell's facilities, and words the refusals. A
 * facility name loses its "plugin:" prefix and must then match an entry of the permission span
 * exactly. The message grant also covers the ask and confirm dialogs.
 */
#include "platform/shell/permissions.hpp"

#include <algorithm>
#include <iterator>

#include "platform/shell/facilities.hpp"

namespace shell {

bool is_facility_call(std::string_view name) { return name.starts_with(kFacilityPrefix); }

PermissionSet default_permissions() { return permission_set(Program::quobel); }

bool facility_allowed(std::string_view name) { return facility_allowed(name, default_permissions()); }

bool facility_allowed(std::string_view name, PermissionSet allowed) {
  // A name without the prefix is never allowed here, even if the same text is in the set.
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
  // Only the first bar becomes a dot, so "plugin:fs|read" gives "fs.read not allowed. Permissions
  // associated with this command: none granted to window main".
  if (auto bar = op.find('|'); bar != std::string::npos) op[bar] = '.';
  return op + " not allowed. Permissions associated with this command: none granted to window " + std::string(label);
}

std::string forbidden_path_text(std::string_view path) { return "forbidden path: " + std::string(path); }

}  // namespace shell
