#pragma once
// Where this user's roaming settings live and which serial the first disk reports.
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace platform::folders {

// $XDG_CONFIG_HOME, else $HOME/.config; the error "Windows settings directory not found" when
// neither is set.
common::Result<std::filesystem::path> roaming_settings_dir();

// The serial of the first disk (/sys/block/<first disk>/device/serial) as raw bytes; none when it
// cannot be read. QUOBEL_DISK_SERIAL, when set, stands in for it (empty: the serial cannot be read).
std::optional<std::string> first_disk_serial();

}  // namespace platform::folders
