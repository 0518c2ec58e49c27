/*
 * Decides whether the web view keeps the engine's compositing: dri_devices lists the entries of
 * /dev/dri, and choose_compositing keeps compositing only when one of them is a render node.
 */
#include "platform/shell/compositing.hpp"

#include <filesystem>
#include <system_error>

namespace shell {

Compositing choose_compositing(const char* webkit_switch, const std::vector<std::string>& render_nodes) {
  // Any value of the switch, even an empty one, leaves the choice to the engine.
  if (webkit_switch) return Compositing::engine_default;
  for (const auto& name : render_nodes) {
    // Only a name that begins with renderD counts: for example, card0 alone leaves compositing
    // off.
    if (std::string_view(name).starts_with("renderD")) return Compositing::engine_default;
  }
  return Compositing::off;
}

std::vector<std::string> dri_devices() {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overloads do not throw, so a missing folder or a failed step ends the loop with
  // the names read so far.
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

}  // namespace shell
