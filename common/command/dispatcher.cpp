#include "common/command/dispatcher.hpp"

#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/crash_point.hpp"

namespace common::command {

namespace {

// An abnormal end of a body becomes its one error text; the locks it held are poisoned by then.
Reply run_guarded(const Calls::Body& body, std::string_view command, const args::Payload& payload, AfterAnswer& after) {
  try {
    return body(command, payload, after);
  } catch (const std::exception& e) {
    std::string what = e.what();
    if (what.empty()) what = fmt::format("command {} failed", command);
    return common::fail(std::move(what));
  } catch (...) {
    return common::fail(fmt::format("command {} failed", command));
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

Calls::~Calls() { wait_tasks(); }

void Calls::not_found(std::string_view name, const ReplyFn& reply) {
  answer(reply, common::fail(fmt::format("Command {} not found", name)));
}

void Calls::wait_tasks() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return running_ == 0; });
}

void Calls::task_done() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (--running_ == 0) done_.notify_all();
}

void Calls::run(std::string_view name, bool async, Body body, std::string_view args_json, ReplyFn reply) {
  if (!async) {
    ParsedArgs parsed = parse_args(args_json);
    AfterAnswer after;
    answer(reply, run_guarded(body, name, parsed.payload(), after));
    after.run();
    return;
  }

  // An asynchronous command reads its arguments and runs on a thread of its own, with its own
  // copies of the name and the arguments.
  auto parsed = std::make_shared<ParsedArgs>(parse_args(args_json));
  std::string command_name(name);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++running_;
  }
  auto task = [this, body = std::move(body), parsed, command_name, reply]() mutable {
    // Nothing may leave the thread: an uncaught exception here would end the whole program.
    bool answered = false;
    const CountedCrashPoints counted;
    try {
      AfterAnswer after;
      Reply result = run_guarded(body, command_name, parsed->payload(), after);
      answered = true;
      answer(reply, std::move(result));
      after.run();
    } catch (...) {
      if (!answered) answer(reply, common::fail("command " + command_name + " failed"));
    }
    task_done();
  };
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& e) {
    task_done();
    answer(reply, common::fail(fmt::format("failed to spawn thread: {}", e.what())));
  }
}

}  // namespace common::command
