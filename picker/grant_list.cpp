#include "picker/grant_list.hpp"

#include "platform/shell/facilities.hpp"

namespace picker {

// The shell's facilities table grants them: the built-in groups' defaults, closing the window,
// the three dialogs and the window-state facility.
std::span<const std::string_view> window_grants() { return shell::permission_set(shell::Program::picker); }

}  // namespace picker
