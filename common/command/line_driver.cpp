/*
 * Turns a stream of call lines into invocations and writes answers and events back as JSON lines.
 * serve_lines numbers each nonblank line through next_call before it looks at it, so a line that
 * cannot be read still takes a place in the answer order. answer prints strictly in that numbering
 * and holds an early answer in waiting_ until printed_ reaches it. Events skip the ordering and go
 * out as they come. Every write happens under the one mutex, so lines never interleave.
 */
#include "common/command/line_driver.hpp"

#include <algorithm>
#include <istream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_depth.hpp"
#include "common/json_writer.hpp"

namespace common::command {

namespace {

bool is_blank(const std::string& line) { return line.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

void LineOutput::event(const std::string& name, const std::string& payload) {
  std::string line = "{\"event\":";
  common::append_json_string(line, name);
  line += ",\"payload\":";
  // An empty payload is written as null, so the line stays valid JSON.
  line += payload.empty() ? "null" : payload;
  line += "}";
  std::lock_guard<std::mutex> lock(mutex_);
  write(line);
}

uint64_t LineOutput::next_call() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_++;
}

void LineOutput::answer(uint64_t call, const Reply& result) {
  constexpr std::string_view head = "{\"ok\":true,\"value\":";
  {
    // The answer due next goes out as it stands, never copied into a line first: an answer can be
    // a preview of tens of megabytes.
    std::lock_guard<std::mutex> lock(mutex_);
    // A success that is due next while nothing waits is streamed in three writes under the lock.
    // For example, with calls 0 and 1 open, 1's answer arrives first and waits; 0's answer then
    // finds waiting_ not empty and takes the slow path, which prints 0 and then 1.
    if (result && call == printed_ && waiting_.empty()) {
      std::fwrite(head.data(), 1, head.size(), out_);
      std::fwrite(result->data(), 1, result->size(), out_);
      std::fputs("}\n", out_);
      std::fflush(out_);
      ++printed_;
      return;
    }
  }
  // The line is built outside the lock, so copying a large answer does not hold up other threads.
  std::string line;
  if (result) {
    line.reserve(head.size() + result->size() + 1);
    line += head;
    line += *result;
    line += '}';
  } else {
    line = "{\"ok\":false,\"error\":";
    common::append_json_string(line, result.error());
    line += "}";
  }
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_.emplace(call, std::move(line));
  // Prints every answer that now follows on without a gap, stopping at the first call still
  // unanswered.
  while (!waiting_.empty() && waiting_.begin()->first == printed_) {
    write(waiting_.begin()->second);
    waiting_.erase(waiting_.begin());
    ++printed_;
  }
}

void LineOutput::write(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void serve_lines(std::istream& in, LineOutput& out, const InvokeFn& invoke) {
  std::string line;
  while (std::getline(in, line)) {
    if (is_blank(line)) continue;
    // The number is taken before any check, so error answers keep their place in the call order
    // too.
    const uint64_t call = out.next_call();
    if (common::json_too_deep(line)) {
      out.answer(call, common::fail("unreadable call: " + common::json_too_deep_text()));
      continue;
    }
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
    // A call without args gets an empty object; any args value, object or not, is passed on as its
    // JSON text.
    std::string args = "{}";
    if (auto it = request.find("args"); it != request.end()) args = it->dump();
    // The reply keeps a reference to out, so out must outlive every asynchronous answer still on
    // its way.
    invoke(request["cmd"].get_ref<const std::string&>(), args, [&out, call](Reply r) { out.answer(call, r); });
  }
}

std::string command_list_text(const std::vector<CommandInfo>& commands) {
  // Pointers are sorted, so the CommandInfo records are not copied.
  std::vector<const CommandInfo*> sorted;
  for (const auto& c : commands) sorted.push_back(&c);
  std::sort(sorted.begin(), sorted.end(), [](const CommandInfo* a, const CommandInfo* b) { return a->name < b->name; });
  std::string out;
  for (const CommandInfo* c : sorted) {
    out += "{\"cmd\":";
    common::append_json_string(out, c->name);
    out += ",\"keys\":[";
    for (size_t i = 0; i < c->keys.size(); ++i) {
      if (i) out += ',';
      common::append_json_string(out, c->keys[i]);
    }
    out += "]}\n";
  }
  return out;
}

}  // namespace common::command
