#pragma once
// The window's permission set for the shell's own facilities. Operations are named
// "plugin:FACILITY|OPERATION"; the application's own commands need no entry.
#include <span>
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view kFacilityPrefix = "plugin:";

bool is_facility_call(std::string_view name);
// The operations ("FACILITY|OPERATION") a program's window may call.
using PermissionSet = std::span<const std::string_view>;
// quobel's set (read from the facilities table, facilities.hpp): messages and file dialogs, file
// reads (refused by scope), opening addresses, events, application and window information, the
// maximise toggle.
PermissionSet default_permissions();
// True when window `main` may call the operation.
bool facility_allowed(std::string_view name);
bool facility_allowed(std::string_view name, PermissionSet allowed);
// The refusal of a call outside the set.
std::string refusal_text(std::string_view name, std::string_view label = "main");
// The file-system facility's scope holds no path, so every file operation is refused with this.
std::string forbidden_path_text(std::string_view path);

}  // namespace shell
