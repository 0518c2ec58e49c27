#pragma once
// Showing a file or folder to the user with the desktop's own program: the file manager for a
// folder, the program associated with the file's type for a file.
#include <string>

#include "common/result.hpp"

namespace platform::opener {

// Starts the opener with the path as its one argument and does not wait for it. The opener is
// $QUOBEL_OPENER when set and not empty (tests record the call through it), else xdg-open. It is
// started with an argument vector, never through a shell, so no character of the path is special.
// Fails with the system's text when the program cannot be started.
common::Status open_with_desktop(const std::string& path);

}  // namespace platform::opener
