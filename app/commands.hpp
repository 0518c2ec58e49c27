#pragma once
// The application's named commands, as the window and the command driver call them: a name, the
// arguments as JSON object text, and exactly one answer.
#include <memory>
#include <string_view>

#include "common/command/reply.hpp"
#include "common/command/table.hpp"

namespace app {

class AppState;
class ExportWorker;

using common::command::EventFn;
using common::command::ReplyFn;

class Commands {
 public:
  explicit Commands(EventFn emit);  // emit may be called from any thread
  // The same, with exports going to `exports` instead of the process's own worker (tests).
  Commands(EventFn emit, ExportWorker& exports);
  // The same with another table of commands (tests of the dispatch itself).
  Commands(EventFn emit, ExportWorker& exports, const common::command::Table<AppState>& table);
  // Waits for the asynchronous commands still running.
  ~Commands();
  Commands(const Commands&) = delete;
  Commands& operator=(const Commands&) = delete;

  // Called on the main thread with the command name and its arguments as JSON object text.
  // Synchronous bodies reply before invoke returns; asynchronous ones reply later from another thread.
  // Every call is answered exactly once; an exception in a body becomes an error reply.
  void invoke(std::string_view name, std::string_view args_json, ReplyFn reply);
  void wait_idle();  // waits for background work (exports, async commands) — for the driver and tests

  AppState& state();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace app
