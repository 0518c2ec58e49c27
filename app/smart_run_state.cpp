/*
 * Adapts AppState to the smart run's RunState, and each method takes one AppState field's lock
 * only for its own call. The pause is a single shared slot: request_pause overwrites it with a
 * batch id, pause_requested compares the slot with the run's batch, and clear_pause empties it
 * only while it still names that batch, so a later request for another batch survives.
 * program_sleeper reads the environment once, when the sleeper is made, not on each wait.
 */
#include "app/smart_run_state.hpp"

#include <charconv>
#include <cstdlib>
#include <thread>

namespace app {

common::Result<std::string> AppRunState::project_root() { return copy_project_root(state_); }

common::Status AppRunState::with_db(const std::function<common::Status(common::sql::Connection&)>& body) {
  return app::with_db(state_, [&](catalogue::ProjectDatabase& database) { return body(database.conn()); });
}

common::Result<bool> AppRunState::pause_requested(std::string_view batch_id) {
  auto lock = state_.paused_batch.lock();
  if (!lock) return common::fail(lock.error());
  const std::optional<std::string>& paused = **lock;
  return paused && *paused == batch_id;
}

common::Status AppRunState::clear_pause(std::string_view batch_id) {
  auto lock = state_.paused_batch.lock();
  if (!lock) return common::fail(lock.error());
  std::optional<std::string>& paused = **lock;
  if (paused && *paused == batch_id) paused.reset();
  return {};
}

// The slot holds one id, so a second request replaces the first: only the last batch asked for is
// remembered.
common::Status request_pause(AppState& state, std::string batch_id) {
  auto lock = state.paused_batch.lock();
  if (!lock) return common::fail(lock.error());
  **lock = std::move(batch_id);
  return {};
}

smart::run::Sleeper program_sleeper() {
  std::optional<long> ms_per_second;
  if (const char* text = std::getenv("QUOBEL_WAIT_MS_PER_SECOND")) {
    long value = 0;
    const std::string_view s(text);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Only a whole, non-negative number counts: "250" makes a 60 s wait last 15000 ms and "0"
    // makes waits instant, while "abc", "-5" and "1.5" (parsed only to "1", so `end` falls short)
    // leave real waits.
    if (ec == std::errc() && end == s.data() + s.size() && value >= 0) ms_per_second = value;
  }
  return [ms_per_second](std::chrono::seconds wait) {
    if (ms_per_second) std::this_thread::sleep_for(std::chrono::milliseconds(wait.count() * *ms_per_second));
    else std::this_thread::sleep_for(wait);
  };
}

}  // namespace app
