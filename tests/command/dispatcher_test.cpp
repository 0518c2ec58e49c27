// The shared dispatch over a program's own state: a state that is not quobel's, bodies that read
// keys and change the state, the key list each command declares, and asynchronous answers.
#include "common/command/dispatcher.hpp"

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/command/guarded.hpp"
#include "common/command/table.hpp"

namespace {

using common::command::Reply;
namespace cmd = common::command;
namespace args = cmd::args;

// This is the program's own state for these tests: one counter behind the guarded wrapper, which a
// body must lock before reading or changing it.
struct Tally {
  cmd::Guarded<int> count;
};

using Context = cmd::CallContext<Tally>;

// The table is built once in a function-local static, so every test shares it and its registration
// order.
const cmd::Table<Tally>& tally_table() {
  static const cmd::Table<Tally> table = [] {
    cmd::Table<Tally> t;
    // The keys after the body say, in order, how each parameter is read: by as a required i32 and
    // note as optional text.
    t.sync(
        "add",
        [](Context& ctx, int32_t by, std::optional<std::string> note) -> Reply {
          auto lock = ctx.state.count.lock();
          // A lock that cannot be taken becomes the command's error reply.
          if (!lock) return common::fail(lock.error());
          **lock += by;
          // An event is raised only when note was given; its payload is the note as quoted JSON
          // text.
          if (note) ctx.emit("noted", cmd::json_text(*note));
          return std::to_string(**lock);
        },
        cmd::key<args::I32>("by"), cmd::key<args::OptText>("note"));
    t.async(
        "echo", [](Context&, std::string text) -> Reply { return cmd::json_text(text); }, cmd::key<args::Text>("text"));
    // A body with no keys still learns the name it was called by through the context.
    t.sync("names", [](Context& ctx) -> Reply { return cmd::json_text(ctx.command); });
    return t;
  }();
  return table;
}

// Calls run in turn on this thread. Adding 2 then 3 answers 2 and 5. A string for by fails while
// reading, before the body runs. Names match case-sensitively, so Add is not found. An empty args
// text is accepted for a command with no keys.
TEST(SharedDispatch, RunsBodiesOverTheProgramsOwnState) {
  Tally tally;
  std::vector<std::string> events;
  cmd::Dispatcher<Tally> dispatcher(tally, tally_table(),
                                    [&](const std::string& n, const std::string& p) { events.push_back(n + " " + p); });
  std::vector<std::string> answers;
  auto record = [&](Reply r) { answers.push_back(r ? *r : "error " + r.error()); };
  dispatcher.invoke("add", R"({"by":2})", record);
  dispatcher.invoke("add", R"({"by":3,"note":"x"})", record);
  dispatcher.invoke("add", R"({"by":"3"})", record);
  dispatcher.invoke("Add", "{}", record);
  dispatcher.invoke("names", "", record);
  EXPECT_EQ(answers, (std::vector<std::string>{
                         "2",
                         "5",
                         "error invalid args `by` for command `add`: invalid type: string \"3\", expected i32",
                         "error Command Add not found",
                         "\"names\"",
                     }));
  EXPECT_EQ(events, (std::vector<std::string>{"noted \"x\""}));
  // The failed call left the count as it was: 2 + 3 = 5.
  EXPECT_EQ(**tally.count.lock(), 5);
}

// Async answers may arrive from other threads in any order, so the callback takes a mutex and the
// answers are sorted before they are compared.
TEST(SharedDispatch, AsyncBodiesAnswerFromTheirOwnThread) {
  Tally tally;
  std::mutex m;
  std::vector<std::string> answers;
  {
    cmd::Dispatcher<Tally> dispatcher(tally, tally_table(), [](const std::string&, const std::string&) {});
    for (const char* a : {R"({"text":"a"})", "{}"})
      dispatcher.invoke("echo", a, [&](Reply r) {
        std::lock_guard<std::mutex> lock(m);
        answers.push_back(r ? *r : "error " + r.error());
      });
    // The dispatcher is destroyed when the block closes, after wait_tasks; the answers are read
    // only after that.
    dispatcher.wait_tasks();
  }
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{
                         "\"a\"",
                         "error invalid args `text` for command `echo`: command echo missing required key text",
                     }));
}

// list keeps registration order, and each command's keys appear in the order they were declared,
// together with its async flag.
TEST(SharedDispatch, TableListsEachCommandWithItsKeysInOrder) {
  auto list = tally_table().list();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "add");
  EXPECT_EQ(list[0].keys, (std::vector<std::string_view>{"by", "note"}));
  EXPECT_FALSE(list[0].async);
  EXPECT_EQ(list[1].name, "echo");
  EXPECT_TRUE(list[1].async);
  EXPECT_EQ(list[2].name, "names");
  EXPECT_TRUE(list[2].keys.empty());
}

}  // namespace
