#pragma once
// Calls by name: a command's name and its arguments as JSON text in, exactly one answer out.
// Synchronous bodies answer before `invoke` returns; asynchronous ones answer later from a thread
// of their own. An exception in a body becomes its one error text; a name that is no command is
// answered "Command {name} not found".
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>
#include <utility>

#include "common/command/args.hpp"
#include "common/command/reply.hpp"
#include "common/command/table.hpp"

namespace common::command {

// The part of the dispatch that knows no program: argument parsing, guarding bodies, threads.
class Calls {
 public:
  using Body = std::function<Reply(std::string_view command, const args::Payload& payload, AfterAnswer& after)>;

  Calls() = default;
  ~Calls();  // waits for the asynchronous bodies still running
  Calls(const Calls&) = delete;
  Calls& operator=(const Calls&) = delete;

  // Parses `args_json` and runs `body` here (`async` false) or on a thread of its own, answering
  // `reply` exactly once, then runs what the body left for after its answer.
  void run(std::string_view name, bool async, Body body, std::string_view args_json, ReplyFn reply);
  static void not_found(std::string_view name, const ReplyFn& reply);
  void wait_tasks();

 private:
  void task_done();

  std::mutex mutex_;
  std::condition_variable done_;
  int running_ = 0;
};

template <class State>
class Dispatcher {
 public:
  // `emit` may be called from any thread; `state` and `table` outlive the dispatcher.
  Dispatcher(State& state, const Table<State>& table, EventFn emit)
      : state_(state), table_(table), emit_(std::move(emit)) {}

  void invoke(std::string_view name, std::string_view args_json, ReplyFn reply) {
    const auto* entry = table_.find(name);
    if (!entry) {
      Calls::not_found(name, reply);
      return;
    }
    calls_.run(
        name, entry->async,
        [this, entry](std::string_view command, const args::Payload& payload, AfterAnswer& after) -> Reply {
          CallContext<State> ctx{state_, emit_, command, &after};
          return entry->run(ctx, payload);
        },
        args_json, std::move(reply));
  }

  // Waits for the asynchronous bodies still running.
  void wait_tasks() { calls_.wait_tasks(); }
  State& state() { return state_; }
  const Table<State>& table() const { return table_; }

 private:
  State& state_;
  const Table<State>& table_;
  EventFn emit_;
  Calls calls_;  // last: its end waits for the bodies that use the members above
};

}  // namespace common::command
