// The dispatch itself: name matching, every argument-error form, answers from sync and async
// bodies, and bodies that end abnormally. A small table of probe commands stands in for the
// real bodies, with the key shapes the real commands use.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "app/commands.hpp"
#include "app/export_worker.hpp"
#include "app/state.hpp"
#include "common/json_writer.hpp"

namespace {

using app::CallContext;
using app::key;
using app::Reply;
namespace args = app::args;

// Holds the async probe's body until the test opens it, so the test sees it has not answered yet
// without guessing how long a body takes. Open unless a test closes it; a body run in the caller's
// thread would hold it up for the limit and then answer, which the test sees.
struct Gate {
  std::mutex m;
  std::condition_variable opened;
  bool open = true;
  // Waits until open is true or 20 seconds pass; the predicate makes a set(true) that came before
  // the wait, or a spurious wakeup, harmless.
  void wait() {
    std::unique_lock<std::mutex> lock(m);
    opened.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
  }
  // open changes under the lock so a waiter checking the predicate cannot miss it; notify_all
  // follows once the lock is released.
  void set(bool value) {
    {
      std::lock_guard<std::mutex> lock(m);
      open = value;
    }
    opened.notify_all();
  }
};
// A global because probe_table is built once as a function-local static and its bodies capture
// nothing. A test that closes the gate must open it again, or later recognize_document calls wait
// out the 20 seconds.
Gate recognize_gate;

// An absent text answers the JSON literal null, and a present one answers its JSON string.
std::string opt(const std::optional<std::string>& t) { return t ? app::json_text(*t) : "null"; }

// Built on first use and shared by every DispatchTest. Each body answers its decoded arguments as
// JSON text, so a case can compare the whole answer as a string.
const app::CommandTable& probe_table() {
  static const app::CommandTable table = [] {
    app::CommandTable t;
    // BorrowedText passes a string_view; its type errors say "a borrowed string", where the Text
    // key of duplicate_group says "a string".
    t.sync(
        "list_documents", [](CallContext&, std::string_view id) -> Reply { return app::json_text(id); },
        key<args::BorrowedText>("groupId"));
    t.sync(
        "duplicate_group", [](CallContext&, std::string id) -> Reply { return app::json_text(id); },
        key<args::Text>("groupId"));
    // Answers [source,page,doc,group], with null for an absent optional: source D, pageNum 2 and
    // no targets give ["D",2,null,null].
    t.sync(
        "move_saved_page",
        [](CallContext&, std::string source, int32_t page, std::optional<std::string> doc,
           std::optional<std::string> group) -> Reply {
          return "[" + app::json_text(source) + "," + std::to_string(page) + "," + opt(doc) + "," + opt(group) + "]";
        },
        key<args::Text>("sourceDocumentId"), key<args::I32>("pageNum"), key<args::OptText>("targetDocumentId"),
        key<args::OptText>("targetGroupId"));
    // Each id is followed by a comma and the name closes the list, so an empty documentIds answers
    // ["N"], and ["a","b"] with name N answers ["a","b","N"].
    t.sync(
        "create_new_supply_from_documents",
        [](CallContext&, std::vector<std::string> ids, std::string name) -> Reply {
          std::string out = "[";
          for (const auto& id : ids) out += app::json_text(id) + ",";
          return out + app::json_text(name) + "]";
        },
        key<args::Texts>("documentIds"), key<args::Text>("name"));
    // An absent rotation and a null rotation both reach the body as an empty optional and answer
    // null.
    t.sync(
        "set_page_rotation",
        [](CallContext&, std::string, std::optional<int32_t> r) -> Reply { return r ? std::to_string(*r) : "null"; },
        key<args::Text>("pageId"), key<args::OptI32>("rotation"));
    // Records are answered by a single field, enough to show they were read.
    t.sync(
        "update_group", [](CallContext&, records::Group g) -> Reply { return app::json_text(g.name); },
        key<args::GroupRecord>("group"));
    t.sync(
        "update_document_fields", [](CallContext&, records::Document d) -> Reply { return app::json_text(d.id); },
        key<args::DocumentRecord>("doc"));
    // recognition is answered by its warning count; the cases show that warnings is a required
    // field.
    t.sync(
        "update_smart_document_draft",
        [](CallContext&, std::string, records::PageRecognition r) -> Reply {
          return std::to_string(r.warnings.size());
        },
        key<args::Text>("draftId"), key<args::RecognitionRecord>("recognition"));
    // The intent is answered as its enum's integer, which the cases expect to be 2 for inbox.
    t.sync(
        "import_files",
        [](CallContext&, std::string, std::vector<std::string>, records::UploadIntent i) -> Reply {
          return std::to_string(static_cast<int>(i));
        },
        key<args::Text>("sectionId"), key<args::Texts>("filePaths"), key<args::Intent>("intent"));
    // Takes no keys, so it also runs on a payload that is empty or is not JSON.
    t.sync("list_sections", [](CallContext&) -> Reply { return std::string("[]"); });
    t.sync("throws", [](CallContext&) -> Reply { throw std::runtime_error("disk on fire"); });
    // Throws something that is not a std::exception; the expected answer is a generic text naming
    // the command.
    t.sync("throws_int", [](CallContext&) -> Reply { throw 7; });
    // Throws while the database lock is held; AbnormalEndWhileHoldingTheDatabasePoisonsIt expects
    // every later use of the database to fail.
    t.sync("fails_holding_db", [](CallContext& ctx) -> Reply {
      auto lock = ctx.state.db.lock();
      throw std::runtime_error("interrupted");
    });
    // The test expects with_db to answer an error instead of "1", both before a project is open
    // and after the lock is poisoned.
    t.sync("uses_db", [](CallContext& ctx) -> Reply {
      return app::with_db(ctx.state, [](catalogue::ProjectDatabase&) -> Reply { return std::string("1"); });
    });
    t.sync("emits", [](CallContext& ctx) -> Reply {
      ctx.emit("batch-progress", "{\"done\":1}");
      return app::json_null();
    });
    // The only async entry with keys; its body blocks on recognize_gate, so a test can see that it
    // has not answered yet.
    t.async(
        "recognize_document",
        [](CallContext&, std::string id) -> Reply {
          recognize_gate.wait();
          return app::json_text(id);
        },
        key<args::Text>("docId"));
    // An async body that throws answers its message as an error, as a sync one does.
    t.async("async_throws", [](CallContext&) -> Reply { throw std::runtime_error("lost connection"); });
    return t;
  }();
  return table;
}

// count catches a callback that is called more than once.
struct Answer {
  bool answered = false;
  int count = 0;
  Reply reply;
};

class DispatchTest : public ::testing::Test {
 protected:
  // The export job does nothing; AbnormalEndWhileHoldingTheDatabasePoisonsIt reads exports.runs()
  // to see whether any export was started.
  app::ExportWorker exports{[](const app::ExportJob&) {}};
  std::vector<std::pair<std::string, std::string>> events;
  // Built on probe_table, so only its entries can be found by name.
  app::Commands commands{[this](const std::string& n, const std::string& p) { events.emplace_back(n, p); }, exports,
                         probe_table()};

  // For sync entries only: their answer must arrive inside invoke and exactly once. Async tests
  // call commands.invoke directly and wait with wait_idle.
  Reply call(std::string_view name, std::string_view args) {
    Answer a;
    commands.invoke(name, args, [&](Reply r) {
      a.answered = true;
      ++a.count;
      a.reply = std::move(r);
    });
    EXPECT_TRUE(a.answered) << name << " was not answered before invoke returned";
    EXPECT_EQ(a.count, 1);
    return a.reply;
  }
};

// One dispatch case: ok chooses whether text is compared with the answered value or with the error
// text.
struct Case {
  const char* name;
  const char* args;
  bool ok;
  const char* text;  // the value's JSON, or the error text
};

// Every case calls through call, so each answer, whether error or value, must come back before
// invoke returns.
TEST_F(DispatchTest, AnswersAndArgumentErrors) {
  // Each entry is one call, and the expected texts are compared exactly, including quoting and
  // spacing.
  const Case cases[] = {
      // names match exactly, case and blanks included
      {"List_documents", "{}", false, "Command List_documents not found"},
      {"list_documents ", "{\"groupId\":\"G\"}", false, "Command list_documents  not found"},
      {"", "{}", false, "Command  not found"},
      {"list_documents", "{\"groupId\":\"S-000001\"}", true, "\"S-000001\""},
      // missing keys
      {"list_documents", "{}", false,
       "invalid args `groupId` for command `list_documents`: command list_documents missing required key groupId"},
      {"list_documents", "[1]", false,
       "invalid args `groupId` for command `list_documents`: command list_documents missing required key groupId"},
      {"create_new_supply_from_documents", "{}", false,
       "invalid args `documentIds` for command `create_new_supply_from_documents`: command "
       "create_new_supply_from_documents missing required key documentIds"},
      // wrong types: "a borrowed string" versus "a string"
      {"list_documents", "{\"groupId\":5}", false,
       "invalid args `groupId` for command `list_documents`: invalid type: integer `5`, expected a borrowed string"},
      {"duplicate_group", "{\"groupId\":5}", false,
       "invalid args `groupId` for command `duplicate_group`: invalid type: integer `5`, expected a string"},
      {"duplicate_group", "{\"groupId\":null}", false,
       "invalid args `groupId` for command `duplicate_group`: invalid type: null, expected a string"},
      {"duplicate_group", "{\"groupId\":true}", false,
       "invalid args `groupId` for command `duplicate_group`: invalid type: boolean `true`, expected a string"},
      {"duplicate_group", "{\"groupId\":[\"a\"]}", false,
       "invalid args `groupId` for command `duplicate_group`: invalid type: sequence, expected a string"},
      {"duplicate_group", "{\"groupId\":{}}", false,
       "invalid args `groupId` for command `duplicate_group`: invalid type: map, expected a string"},
      {"duplicate_group", "{\"groupId\":0.5}", false,
       "invalid args `groupId` for command `duplicate_group`: invalid type: floating point `0.5`, expected a string"},
      // integers: range, floats, texts
      {"move_saved_page", "{\"sourceDocumentId\":\"D\",\"pageNum\":3000000000}", false,
       "invalid args `pageNum` for command `move_saved_page`: invalid value: integer `3000000000`, expected i32"},
      {"move_saved_page", "{\"sourceDocumentId\":\"D\",\"pageNum\":-2147483649}", false,
       "invalid args `pageNum` for command `move_saved_page`: invalid value: integer `-2147483649`, expected i32"},
      {"move_saved_page", "{\"sourceDocumentId\":\"D\",\"pageNum\":18446744073709551615}", false,
       "invalid args `pageNum` for command `move_saved_page`: invalid value: integer `18446744073709551615`, "
       "expected i32"},
      {"move_saved_page", "{\"sourceDocumentId\":\"D\",\"pageNum\":2.0}", false,
       "invalid args `pageNum` for command `move_saved_page`: invalid type: floating point `2.0`, expected i32"},
      {"move_saved_page", "{\"sourceDocumentId\":\"D\",\"pageNum\":1e3}", false,
       "invalid args `pageNum` for command `move_saved_page`: invalid type: floating point `1000.0`, expected i32"},
      {"move_saved_page", "{\"sourceDocumentId\":\"D\",\"pageNum\":\"3\"}", false,
       "invalid args `pageNum` for command `move_saved_page`: invalid type: string \"3\", expected i32"},
      {"move_saved_page", "{\"sourceDocumentId\":\"D\",\"pageNum\":-2147483648}", true,
       "[\"D\",-2147483648,null,null]"},
      // optional kinds: absent and null are none; a wrong kind is still an error
      {"move_saved_page", "{\"sourceDocumentId\":\"D\",\"pageNum\":2,\"targetDocumentId\":null}", true,
       "[\"D\",2,null,null]"},
      {"move_saved_page", "{\"sourceDocumentId\":\"D\",\"pageNum\":2,\"targetGroupId\":\"M-000001\"}", true,
       "[\"D\",2,null,\"M-000001\"]"},
      {"move_saved_page", "{\"sourceDocumentId\":\"D\",\"pageNum\":2,\"targetGroupId\":7}", false,
       "invalid args `targetGroupId` for command `move_saved_page`: invalid type: integer `7`, expected a string"},
      {"set_page_rotation", "{\"pageId\":\"P\",\"rotation\":null}", true, "null"},
      {"set_page_rotation", "{\"pageId\":\"P\"}", true, "null"},
      {"set_page_rotation", "{\"pageId\":\"P\",\"rotation\":90}", true, "90"},
      {"set_page_rotation", "{\"pageId\":\"P\",\"rotation\":9.5}", false,
       "invalid args `rotation` for command `set_page_rotation`: invalid type: floating point `9.5`, expected i32"},
      // lists and their elements
      {"create_new_supply_from_documents", "{\"documentIds\":[\"a\",1],\"name\":\"N\"}", false,
       "invalid args `documentIds` for command `create_new_supply_from_documents`: invalid type: integer `1`, "
       "expected a string"},
      {"create_new_supply_from_documents", "{\"documentIds\":\"a\",\"name\":\"N\"}", false,
       "invalid args `documentIds` for command `create_new_supply_from_documents`: invalid type: string \"a\", "
       "expected a sequence"},
      {"create_new_supply_from_documents", "{\"documentIds\":[],\"name\":\"N\"}", true, "[\"N\"]"},
      // the first failing key in index order is the one reported
      {"create_new_supply_from_documents", "{\"name\":5}", false,
       "invalid args `documentIds` for command `create_new_supply_from_documents`: command "
       "create_new_supply_from_documents missing required key documentIds"},
      // texts keep their bytes; a quote and a backslash are escaped in a type error
      {"duplicate_group", "{\"groupId\":\"Поставка \\\"№1\\\"\"}", true, "\"Поставка \\\"№1\\\"\""},
      {"move_saved_page", "{\"sourceDocumentId\":\"D\",\"pageNum\":\"a\\\"b\\\\c\"}", false,
       "invalid args `pageNum` for command `move_saved_page`: invalid type: string \"a\\\"b\\\\c\", expected i32"},
      // records and the import intent, with the records' reading errors
      {"update_group",
       R"({"group":{"id":"M-000001","section_id":"3_Материалы","name":"Бетон","is_incoming":false,)"
       R"("created_at":"t","updated_at":"t"}})",
       true, "\"Бетон\""},
      {"update_group",
       R"({"group":{"id":"M-000001","section_id":"3_Материалы","is_incoming":false,"created_at":"t","updated_at":"t"}})",
       false, "invalid args `group` for command `update_group`: missing field `name`"},
      {"update_group", R"({"group":"M-000001"})", false,
       "invalid args `group` for command `update_group`: invalid type: string \"M-000001\", expected struct Group"},
      {"update_group", R"({"group":null})", false,
       "invalid args `group` for command `update_group`: invalid type: null, expected struct Group"},
      {"update_document_fields", R"({"doc":[]})", false,
       "invalid args `doc` for command `update_document_fields`: invalid length 0, expected struct Document with 21 "
       "elements"},
      {"update_smart_document_draft", R"({"draftId":"SB-000001-dd0001","recognition":{"warnings":["a"]}})", true, "1"},
      {"update_smart_document_draft", R"({"draftId":"SB-000001-dd0001","recognition":{}})", false,
       "invalid args `recognition` for command `update_smart_document_draft`: missing field `warnings`"},
      {"import_files", R"({"sectionId":"1_Схемы","filePaths":[],"intent":"inbox"})", true, "2"},
      {"import_files", R"({"sectionId":"1_Схемы","filePaths":[],"intent":"all"})", false,
       "invalid args `intent` for command `import_files`: unknown variant `all`, expected one of `one_group`, "
       "`each_file`, `inbox`"},
      // extra keys are ignored
      {"list_documents", "{\"groupId\":\"G\",\"other\":[1,{\"x\":null}]}", true, "\"G\""},
      // a payload that is no JSON stands for raw bytes: keyless commands still run
      {"list_documents", "\x01\x02", false,
       "invalid args `groupId` for command `list_documents`: command list_documents expected a value for key groupId "
       "but the IPC call used a bytes payload"},
      {"list_sections", "\x01\x02", true, "[]"},
      {"list_sections", "", true, "[]"},
  };
  for (const Case& c : cases) {
    // Names a failing case by its command and payload, since the same command appears in many
    // cases.
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    Reply r = call(c.name, c.args);
    if (c.ok) {
      EXPECT_TRUE(r.has_value()) << r.error();
      if (r) {
        EXPECT_EQ(*r, c.text);
      }
    } else {
      // The streamed *r is evaluated only when the expectation fails, that is, when r holds a
      // value.
      EXPECT_FALSE(r.has_value()) << *r;
      if (!r) {
        EXPECT_EQ(r.error(), c.text);
      }
    }
  }
}

// Both bodies throw, and the table still serves afterwards: a throw ends only that one call.
TEST_F(DispatchTest, BodyThatThrowsAnswersOneErrorText) {
  Reply r = call("throws", "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "disk on fire");
  r = call("throws_int", "{}");
  ASSERT_FALSE(r);
  // A thrown value that is not a std::exception has no message, so the answer is this generic
  // text.
  EXPECT_EQ(r.error(), "command throws_int failed");
  // the table goes on serving
  EXPECT_EQ(*call("list_sections", "{}"), "[]");
}

// Expected answers: no database before a project opens, then the thrown text for the call that
// failed while holding the lock, then the poisoned-lock text for every later use.
TEST_F(DispatchTest, AbnormalEndWhileHoldingTheDatabasePoisonsIt) {
  // Before any project is opened, the state holds no database.
  EXPECT_EQ(call("uses_db", "{}").error(), "DB not initialized");
  EXPECT_EQ(call("fails_holding_db", "{}").error(), "interrupted");
  // Runs twice to show that the poison stays after it has been reported once.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(call("uses_db", "{}").error(), "poisoned lock: another task failed inside");
  // other fields are untouched
  EXPECT_EQ(app::copy_project_root(commands.state()).error(), "Project not initialized");
  // and nothing is exported from a poisoned state
  commands.state().spawn_project_export();
  commands.wait_idle();
  // Zero runs: the export requested after the poisoning is not carried out.
  EXPECT_EQ(exports.runs(), 0u);
}

// The emitter receives the name and payload exactly as the body passed them, once per emit.
TEST_F(DispatchTest, EventsReachTheEmitter) {
  EXPECT_EQ(*call("emits", "{}"), "null");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "batch-progress");
  EXPECT_EQ(events[0].second, "{\"done\":1}");
}

// Three async invocations answered through record, which can be called from several worker threads
// and so takes its own mutex.
TEST_F(DispatchTest, AsyncCommandsAnswerLaterFromAnotherThread) {
  std::mutex m;
  std::vector<std::pair<std::thread::id, Reply>> answers;
  auto record = [&](Reply r) {
    std::lock_guard<std::mutex> lock(m);
    answers.emplace_back(std::this_thread::get_id(), std::move(r));
  };
  // Closed so the first recognize_document body blocks until the gate opens again.
  recognize_gate.set(false);
  commands.invoke("recognize_document", "{\"docId\":\"DOC-000001\"}", record);
  // A missing key in an async command is also answered through record, and the test expects that
  // answer from a worker thread too.
  commands.invoke("recognize_document", "{}", record);
  commands.invoke("async_throws", "{}", record);
  {
    std::lock_guard<std::mutex> lock(m);
    // At most the other two may have answered by now; the first cannot answer until the gate
    // opens.
    EXPECT_LT(answers.size(), 3u);  // the first waits for the gate before answering
  }
  recognize_gate.set(true);
  // Waits for every async body, so all three answers are in answers afterwards.
  commands.wait_idle();
  ASSERT_EQ(answers.size(), 3u);
  std::vector<std::string> texts;
  for (auto& [thread, reply] : answers) {
    // No answer, not even the argument error, comes from the invoking thread.
    EXPECT_NE(thread, std::this_thread::get_id());
    texts.push_back(reply ? "ok " + *reply : "error " + reply.error());
  }
  // Async answers arrive in any order, so they are sorted before the comparison.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "error invalid args `docId` for command `recognize_document`: command recognize_document "
                       "missing required key docId",
                       "error lost connection",
                       "ok \"DOC-000001\"",
                   }));
}

// Checks the program's own table rather than probe_table: these names are present and each is
// sync, and lookup is case-sensitive.
TEST(CommandTable, HoldsTheProjectCommands) {
  for (const char* name : {"get_app_dir", "init_project", "refresh_database", "path_is_directory", "path_is_file",
                           "load_settings", "save_setting"}) {
    const auto* entry = app::command_table().find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_FALSE(entry->async) << name;
  }
  EXPECT_EQ(app::command_table().find("Init_project"), nullptr);
}

}  // namespace
