#include "app/commands.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "app/export_worker.hpp"
#include "app/state.hpp"

namespace app {

namespace {

// An abnormal end of a body becomes its one error text; the locks it held are poisoned by then.
Reply run_guarded(const CommandTable::Entry& entry, CallContext& ctx, const args::Payload& payload) {
  try {
    return entry.run(ctx, payload);
  } catch (const std::exception& e) {
    std::string what = e.what();
    if (what.empty()) what = fmt::format("command {} failed", ctx.command);
    return common::fail(std::move(what));
  } catch (...) {
    return common::fail(fmt::format("command {} failed", ctx.command));
  }
}

// The arguments as the shell hands them over: an empty text is an empty object; text that is no
// JSON at all stands for a bytes payload.
struct ParsedArgs {
  nlohmann::json value;
  bool bytes = false;
  args::Payload payload() const { return args::Payload{bytes ? nullptr : &value}; }
};

ParsedArgs parse_args(std::string_view text) {
  ParsedArgs parsed;
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    parsed.value = nlohmann::json::object();
    return parsed;
  }
  parsed.value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  parsed.bytes = parsed.value.is_discarded();
  return parsed;
}

void answer(const ReplyFn& reply, Reply value) {
  // The reply channel belongs to the caller; a failure there must not reach the body's thread.
  try {
    reply(std::move(value));
  } catch (...) {
  }
}

}  // namespace

struct Commands::Impl {
  Impl(EventFn e, ExportWorker& exports, const CommandTable& t) : emit(std::move(e)), state(exports), table(t) {}

  EventFn emit;
  AppState state;
  const CommandTable& table;

  std::mutex tasks_mutex;
  std::condition_variable tasks_done;
  int tasks_running = 0;

  void wait_tasks() {
    std::unique_lock<std::mutex> lock(tasks_mutex);
    tasks_done.wait(lock, [&] { return tasks_running == 0; });
  }
};

Commands::Commands(EventFn emit) : Commands(std::move(emit), process_export_worker()) {}

Commands::Commands(EventFn emit, ExportWorker& exports) : Commands(std::move(emit), exports, command_table()) {}

Commands::Commands(EventFn emit, ExportWorker& exports, const CommandTable& table)
    : impl_(std::make_unique<Impl>(std::move(emit), exports, table)) {}

Commands::~Commands() { impl_->wait_tasks(); }

AppState& Commands::state() { return impl_->state; }

void Commands::invoke(std::string_view name, std::string_view args_json, ReplyFn reply) {
  const CommandTable::Entry* entry = impl_->table.find(name);
  if (!entry) {
    answer(reply, common::fail(fmt::format("Command {} not found", name)));
    return;
  }
  if (!entry->async) {
    ParsedArgs parsed = parse_args(args_json);
    CallContext ctx{impl_->state, impl_->emit, name};
    answer(reply, run_guarded(*entry, ctx, parsed.payload()));
    return;
  }

  // An asynchronous command reads its arguments and runs on a thread of its own, with its own
  // copies of the name and the arguments.
  auto parsed = std::make_shared<ParsedArgs>(parse_args(args_json));
  std::string command_name(name);
  Impl* impl = impl_.get();
  {
    std::lock_guard<std::mutex> lock(impl->tasks_mutex);
    ++impl->tasks_running;
  }
  auto task = [impl, entry, parsed, command_name, reply]() mutable {
    // Nothing may leave the thread: an uncaught exception here would end the whole program.
    bool answered = false;
    try {
      CallContext ctx{impl->state, impl->emit, command_name};
      Reply result = run_guarded(*entry, ctx, parsed->payload());
      answered = true;
      answer(reply, std::move(result));
    } catch (...) {
      if (!answered) answer(reply, common::fail("command " + command_name + " failed"));
    }
    std::lock_guard<std::mutex> lock(impl->tasks_mutex);
    if (--impl->tasks_running == 0) impl->tasks_done.notify_all();
  };
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& e) {
    {
      std::lock_guard<std::mutex> lock(impl->tasks_mutex);
      if (--impl->tasks_running == 0) impl->tasks_done.notify_all();
    }
    answer(reply, common::fail(fmt::format("failed to spawn thread: {}", e.what())));
  }
}

void Commands::wait_idle() {
  // An async command may start an export as it ends, so wait for the tasks first.
  impl_->wait_tasks();
  impl_->state.exports().wait_idle();
}

}  // namespace app
