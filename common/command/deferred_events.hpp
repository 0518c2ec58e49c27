#pragma once
// Events raised while a body must hold a guarded lock throughout wait here and go out once the
// lock is released: no event is sent while a lock is held, since a listener may call back into
// the program and need that lock. Declare it before the lock, so it ends after the lock does and
// sends on every way out, failures included, in the order raised.
#include <string>
#include <utility>
#include <vector>

#include "common/command/reply.hpp"

namespace common::command {

class DeferredEvents {
 public:
  explicit DeferredEvents(const EventFn& emit) : emit_(emit) {}
  ~DeferredEvents() { send(); }
  DeferredEvents(const DeferredEvents&) = delete;
  DeferredEvents& operator=(const DeferredEvents&) = delete;

  void add(std::string name, std::string payload) { waiting_.emplace_back(std::move(name), std::move(payload)); }

  // Sends what waits, in order. A listener that fails changes nothing for the body.
  void send() noexcept {
    for (auto& [name, payload] : waiting_) {
      try {
        emit_(name, payload);
      } catch (...) {
      }
    }
    waiting_.clear();
  }

 private:
  const EventFn& emit_;
  std::vector<std::pair<std::string, std::string>> waiting_;
};

}  // namespace common::command
