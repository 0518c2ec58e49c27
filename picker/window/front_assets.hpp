#pragma once
#include "platform/shell/assets.hpp"

namespace picker_window {

// The picker's built front end, carried inside the executable, each file one brotli stream.
shell::AssetTable packed_front_assets();

}  // namespace picker_window
