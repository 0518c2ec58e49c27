// quobel-driver: the program's own command table and state without a window. One JSON line per
// call on standard input, {"cmd":NAME,"args":{...}}; one line per answer on standard output, in
// call order, {"ok":true,"value":V} or {"ok":false,"error":TEXT}; events as
// {"event":NAME,"payload":P} in emission order. At end of input it waits for background work
// (exports, asynchronous commands) and exits 0. `--project DIR` opens DIR as the project first,
// answering nothing for it; when DIR cannot be opened, the error goes to standard error and the
// driver exits 1. A line that is not such a call is answered with an error; blank lines are skipped.
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands.hpp"
#include "common/json_writer.hpp"

namespace {

// Lines of standard output. Answers are printed in call order: one that arrives before an
// earlier call's answer waits for it.
class Output {
 public:
  void event(const std::string& name, const std::string& payload) {
    std::string line = "{\"event\":";
    common::append_json_string(line, name);
    line += ",\"payload\":";
    line += payload.empty() ? "null" : payload;
    line += "}";
    std::lock_guard<std::mutex> lock(mutex_);
    write(line);
  }

  uint64_t next_call() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_++;
  }

  void answer(uint64_t call, const common::Result<std::string>& result) {
    std::string line;
    if (result) {
      line = "{\"ok\":true,\"value\":" + *result + "}";
    } else {
      line = "{\"ok\":false,\"error\":";
      common::append_json_string(line, result.error());
      line += "}";
    }
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.emplace(call, std::move(line));
    while (!waiting_.empty() && waiting_.begin()->first == printed_) {
      write(waiting_.begin()->second);
      waiting_.erase(waiting_.begin());
      ++printed_;
    }
  }

 private:
  void write(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  std::mutex mutex_;
  uint64_t calls_ = 0;
  uint64_t printed_ = 0;
  std::map<uint64_t, std::string> waiting_;
};

bool is_blank(const std::string& line) { return line.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

int main(int argc, char** argv) {
  std::string project;
  bool has_project = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--project" && i + 1 < argc) {
      project = argv[++i];
      has_project = true;
    } else {
      std::cerr << "usage: quobel-driver [--project DIR] < calls.jsonl\n";
      return 2;
    }
  }

  Output out;
  app::Commands commands([&](const std::string& name, const std::string& payload) { out.event(name, payload); });

  if (has_project) {
    std::string failure;
    bool answered = false;
    commands.invoke("init_project", nlohmann::json{{"rootPath", project}}.dump(),
                    [&](common::Result<std::string> r) {
                      answered = true;
                      if (!r) failure = r.error();
                    });
    if (!answered || !failure.empty()) {
      std::cerr << "quobel-driver: init_project " << project << ": " << failure << "\n";
      return 1;
    }
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (is_blank(line)) continue;
    uint64_t call = out.next_call();
    auto reply = [&out, call](common::Result<std::string> r) { out.answer(call, r); };
    nlohmann::json request;
    try {
      request = nlohmann::json::parse(line);
    } catch (const nlohmann::json::exception& e) {
      out.answer(call, common::fail(std::string("unreadable call: ") + e.what()));
      continue;
    }
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      out.answer(call, common::fail("unreadable call: expected {\"cmd\":NAME,\"args\":{...}}"));
      continue;
    }
    std::string args = "{}";
    if (auto it = request.find("args"); it != request.end()) args = it->dump();
    commands.invoke(request["cmd"].get<std::string>(), args, reply);
  }
  commands.wait_idle();
  return 0;
}
