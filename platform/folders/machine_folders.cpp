/*
 * Finds the user's settings folder from the environment, and reads a disk serial from sysfs, or
 * from QUOBEL_DISK_SERIAL when that variable is set.
 */
#include "platform/folders/machine_folders.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace platform::folders {

common::Result<std::filesystem::path> roaming_settings_dir() {
  // XDG_CONFIG_HOME counts only when it begins with "/"; a relative or empty value falls through
  // to HOME.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
    return std::filesystem::path(config);
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
  return common::fail("Windows settings directory not found");
}

std::optional<std::string> first_disk_serial() {
  if (const char* fake = std::getenv("QUOBEL_DISK_SERIAL")) {
    // Set but empty gives none without looking at any disk.
    if (!*fake) return std::nullopt;
    return std::string(fake);
  }
  // Block devices in name order; the first that reports a serial is the first physical disk
  // (loop, RAM and mapper devices have none).
  std::error_code ec;
  std::vector<std::filesystem::path> disks;
  // A directory error lands in ec and leaves the list empty, so the result is none.
  for (const auto& entry : std::filesystem::directory_iterator("/sys/block", ec)) disks.push_back(entry.path());
  std::sort(disks.begin(), disks.end());
  for (const auto& disk : disks) {
    // A disk without a readable serial file is skipped. The first one read is returned untrimmed,
    // even if it is empty.
    std::ifstream in(disk / "device" / "serial", std::ios::binary);
    if (!in) continue;
    std::string serial((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) continue;
    return serial;
  }
  return std::nullopt;
}

}  // namespace platform::folders
