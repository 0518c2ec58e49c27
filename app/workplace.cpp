/*
 * Keeps one WorkplaceCodes for the process, built on first use from the settings file path and the
 * first disk's serial.
 */
#include "app/workplace.hpp"

#include "platform/folders/machine_folders.hpp"

namespace app {

recognition::WorkplaceCodes& workplace_codes() {
  // clang-format off
  static recognition::WorkplaceCodes codes(recognition::MachineFacts{
      []() -> common::Result<std::filesystem::path> {
        auto dir = platform::folders::roaming_settings_dir();
        if (!dir) return common::fail(dir.error());
        // The settings file sits in a "quobel" folder under the roaming settings folder; a failure
        // to find that folder is passed on as is.
        return *dir / "quobel" / "settings.json";
      },
      [] { return platform::folders::first_disk_serial(); }});
  // clang-format on
  return codes;
}

// The first call to workplace_codes constructs the static, then starts its thread.
void on_app_setup() { workplace_codes().start_thread(); }

}  // namespace app
