#pragma once
// Runs the default GLib main context until a condition holds, for tests that drive a window.
#include <glib.h>

#include <chrono>
#include <thread>

namespace testsupport {

// False when `limit` passes first; the limit is generous, as a loaded machine is slow, not wrong.
template <class Pred>
bool pump_until(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testsupport
