#pragma once
// The common skeleton of a catalogue command body: hold the open database for the whole store
// call, release it, then start the background export as the command's rule says, and answer.
#include <optional>
#include <string>
#include <utility>

#include "app/command_table.hpp"
#include "app/state.hpp"

namespace app {

enum class Export {
  Never,
  AfterStoreCall,  // whatever the store call returned, but not when the database could not be held
  OnSuccess,
};

// `body` gets the open database and answers a Reply. The export starts only after `db` is released.
template <class F>
Reply store_call(AppState& state, Export rule, F&& body) {
  std::optional<Reply> result;
  {
    auto lock = state.db.lock();
    if (!lock) return common::fail(lock.error());
    std::optional<catalogue::ProjectDatabase>& slot = **lock;
    if (!slot) return common::fail(std::string(kDbNotInitialized));
    result.emplace(body(*slot));
  }
  if (rule == Export::AfterStoreCall || (rule == Export::OnSuccess && *result)) state.spawn_project_export();
  return std::move(*result);
}

// A store result written as the reply by `write`, or its error text unchanged.
template <class T, class W>
Reply written(const common::Result<T>& result, W&& write) {
  if (!result) return common::fail(result.error());
  return write(*result);
}

inline Reply null_or_error(const common::Status& status) {
  if (!status) return common::fail(status.error());
  return json_null();
}

}  // namespace app
