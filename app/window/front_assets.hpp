#pragma once
#include "platform/shell/assets.hpp"

namespace quobel_window {

// The front end's built files, carried inside the executable.
shell::AssetTable front_assets();

}  // namespace quobel_window
