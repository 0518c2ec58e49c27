#pragma once
// The window's permission set for the shell's own facilities. Operations are named
// "plugin:FACILITY|OPERATION"; the application's own commands need no entry.
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view kFacilityPrefix = "plugin:";

bool is_facility_call(std::string_view name);
// True when window `main` may call the operation.
bool facility_allowed(std::string_view name);
// The refusal of a call outside the set.
std::string refusal_text(std::string_view name);
// The file-system facility's scope holds no path, so every file operation is refused with this.
std::string forbidden_path_text(std::string_view path);

}  // namespace shell
