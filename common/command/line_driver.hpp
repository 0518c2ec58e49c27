#pragma once
// A program's commands driven without a window: one JSON line per call on the input,
// {"cmd":NAME,"args":{...}}; one line per answer on the output, in call order,
// {"ok":true,"value":V} or {"ok":false,"error":TEXT}; events as {"event":NAME,"payload":P} in
// emission order. A line that is not such a call is answered with an error; blank lines are
// skipped. The program's driver owns its options and its state, and waits for its background
// work after `serve_lines` returns.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/command/reply.hpp"
#include "common/command/table.hpp"

namespace common::command {

// Lines of the output. Answers are printed in call order: one that arrives before an earlier
// call's answer waits for it. Safe to use from any thread.
class LineOutput {
 public:
  explicit LineOutput(std::FILE* out = stdout) : out_(out) {}

  void event(const std::string& name, const std::string& payload);
  EventFn events() {
    return [this](const std::string& name, const std::string& payload) { event(name, payload); };
  }
  uint64_t next_call();
  void answer(uint64_t call, const Reply& result);

 private:
  void write(const std::string& line);

  std::FILE* out_;
  std::mutex mutex_;
  uint64_t calls_ = 0;
  uint64_t printed_ = 0;
  std::map<uint64_t, std::string> waiting_;
};

using InvokeFn = std::function<void(std::string_view name, std::string_view args_json, ReplyFn reply)>;

// Reads calls until the end of `in`, handing each to `invoke`; returns once every call is handed
// over (asynchronous answers may still be on their way).
void serve_lines(std::istream& in, LineOutput& out, const InvokeFn& invoke);

// One line per command, sorted by name, {"cmd":NAME,"keys":[KEY,...]} with its argument keys in
// the order they are taken: what a front end's own command list is compared with.
std::string command_list_text(const std::vector<CommandInfo>& commands);

}  // namespace common::command
