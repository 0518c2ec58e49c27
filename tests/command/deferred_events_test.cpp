// Events raised under a lock go out after it is released, in order, on every way out of the body.
#include "common/command/deferred_events.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/command/guarded.hpp"

namespace {

namespace cmd = common::command;

struct Sink {
  std::vector<std::string> sent;  // name, payload and the locks held when sent
  cmd::EventFn emit = [this](const std::string& name, const std::string& payload) {
    sent.push_back(name + " " + payload + " held=" + std::to_string(cmd::locks_held_here()));
    if (name == "throws") throw std::runtime_error("listener gone");
  };
};

common::Status body(cmd::Guarded<int>& value, const cmd::EventFn& emit, bool fail) {
  cmd::DeferredEvents events(emit);
  auto lock = value.lock();
  if (!lock) return common::fail(lock.error());
  events.add("step", "1");
  events.add("throws", "2");
  events.add("step", "3");
  if (fail) return common::fail("stopped");
  return {};
}

TEST(DeferredEvents, SentAfterTheLockInOrderOnEveryWayOut) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    cmd::Guarded<int> value;
    Sink sink;
    EXPECT_EQ(body(value, sink.emit, fail).has_value(), !fail);
    EXPECT_EQ(sink.sent, (std::vector<std::string>{"step 1 held=0", "throws 2 held=0", "step 3 held=0"}));
  }
}

TEST(DeferredEvents, SendEmptiesTheQueue) {
  Sink sink;
  cmd::DeferredEvents events(sink.emit);
  events.add("a", "1");
  events.send();
  events.send();
  EXPECT_EQ(sink.sent.size(), 1u);
}

}  // namespace
