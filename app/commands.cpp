#include "app/commands.hpp"

#include "app/command_table.hpp"
#include "app/export_worker.hpp"
#include "app/state.hpp"
#include "common/command/dispatcher.hpp"

namespace app {

struct Commands::Impl {
  Impl(EventFn emit, ExportWorker& exports, const CommandTable& table)
      : state(exports), dispatcher(state, table, std::move(emit)) {}

  AppState state;
  common::command::Dispatcher<AppState> dispatcher;  // after the state: its end waits for the bodies using it
};

Commands::Commands(EventFn emit) : Commands(std::move(emit), process_export_worker()) {}

Commands::Commands(EventFn emit, ExportWorker& exports) : Commands(std::move(emit), exports, command_table()) {}

Commands::Commands(EventFn emit, ExportWorker& exports, const CommandTable& table)
    : impl_(std::make_unique<Impl>(std::move(emit), exports, table)) {}

Commands::~Commands() { impl_->dispatcher.wait_tasks(); }

AppState& Commands::state() { return impl_->state; }

void Commands::invoke(std::string_view name, std::string_view args_json, ReplyFn reply) {
  impl_->dispatcher.invoke(name, args_json, std::move(reply));
}

void Commands::wait_idle() {
  // An async command may start an export as it ends, so wait for the tasks first.
  impl_->dispatcher.wait_tasks();
  impl_->state.exports().wait_idle();
}

}  // namespace app
