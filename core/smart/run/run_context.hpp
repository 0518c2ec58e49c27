#pragma once
// What the batch run needs from outside: the service (HTTP client, token store, settings,
// workplace code), a sleeper for the long waits, where progress goes, and the shared state of the
// program. The command layer supplies them; tests supply their own (a sleeper in virtual time).
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/http_client.hpp"
#include "common/result.hpp"
#include "common/secret_store.hpp"
#include "common/sqlite.hpp"
#include "core/recognition/service_settings.hpp"

namespace smart::run {

// Waits that last tens of seconds in production (rate limits) go through this.
using Sleeper = std::function<void(std::chrono::seconds)>;

struct RunServices {
  common::http::Client& client;
  common::secrets::SecretStore& secrets;
  const recognition::ServiceSettings& settings;
  std::function<std::optional<std::string>()> workplace_code;  // never waits
  Sleeper sleep;
  // One "smart-progress" payload; a failing listener is ignored by the run.
  std::function<void(const std::string& payload)> emit;
};

// The program's shared state as the run reaches it. Every call holds one lock for a short
// stretch and releases it before it returns: the run never holds a lock across a request, a
// sleep or an event, and never two at once.
class RunState {
 public:
  virtual ~RunState() = default;
  // A copy of the project folder, or the guard text.
  virtual common::Result<std::string> project_root() = 0;
  // Runs `body` with the open database held; "DB not initialized" or the poisoned text otherwise.
  virtual common::Status with_db(const std::function<common::Status(common::sql::Connection&)>& body) = 0;
  // Whether a pause was asked for exactly this batch.
  virtual common::Result<bool> pause_requested(std::string_view batch_id) = 0;
  // Forgets the pause request when it still names this batch.
  virtual common::Status clear_pause(std::string_view batch_id) = 0;
};

}  // namespace smart::run
