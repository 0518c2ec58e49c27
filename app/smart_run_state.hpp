#pragma once
// The smart-batch run's view of the application state, and the sleeper of its long waits.
#include <string>
#include <string_view>

#include "app/state.hpp"
#include "core/smart/run/run_context.hpp"

namespace app {

// Each call holds one field of AppState for its own short stretch only.
class AppRunState final : public smart::run::RunState {
 public:
  explicit AppRunState(AppState& state) : state_(state) {}
  common::Result<std::string> project_root() override;
  common::Status with_db(const std::function<common::Status(common::sql::Connection&)>& body) override;
  common::Result<bool> pause_requested(std::string_view batch_id) override;
  common::Status clear_pause(std::string_view batch_id) override;

 private:
  AppState& state_;
};

// Asks the running recognition of `batch_id` (or the next one) to stop before its next page.
common::Status request_pause(AppState& state, std::string batch_id);

// Sleeps for real. QUOBEL_WAIT_MS_PER_SECOND, when set to a whole number, makes each second of a
// wait last that many milliseconds instead, so end-to-end tests of the window can meet a rate
// limit without waiting a minute.
smart::run::Sleeper program_sleeper();

}  // namespace app
