// The shell's facilities answered through the portable table, with a window that is a stand-in:
// what each kind of operation answers, what it asks of the window, and the permission sets read
// from the same table.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/shell/facilities.hpp"

namespace {

// Implements FacilityHost by recording what each facility asks: opened addresses, pushed events,
// the box text and whether it offered cancel, the dialog's save flag, and counts of closes and
// restores. It answers with fixed values, so a test can check both the answer and what reached the
// window.
struct FakeWindow final : shell::FacilityHost {
  shell::Config cfg;
  std::vector<std::string> opened;
  std::vector<shell::ShellEvent> events;
  // Empty until a message box is shown; afterwards it holds whether that box offered cancel.
  std::optional<bool> box_with_cancel;
  std::string box_text;
  bool box_answer = true;
  std::optional<bool> dialog_save;
  bool maximized = false;
  int closes = 0;
  int restores = 0;
  // A default Status counts as success, since save_window_state answers null until this field is
  // set to a failure.
  common::Status save_result;

  const shell::Config& app_config() const override { return cfg; }
  // done is called at once, so the facility's reply arrives before run_facility returns.
  void message_box(const std::string& text, bool with_cancel, std::function<void(bool)> done) override {
    box_text = text;
    box_with_cancel = with_cancel;
    done(box_answer);
  }
  // Any dialog options are ignored. Both save and open answer the same path and record only which
  // kind was asked for.
  void file_dialog(const nlohmann::json&, bool save, shell::ReplyFn reply) override {
    dialog_save = save;
    reply(std::string(R"("/home/u/a.pdf")"));
  }
  common::Status open_address(const std::string& address) override {
    opened.push_back(address);
    return {};
  }
  void push_event(shell::ShellEvent event) override { events.push_back(std::move(event)); }
  std::string engine_version() const override { return "2.44.1"; }
  std::string title() const override { return "Окно"; }
  // A scale factor of 2 with a 640x480 size makes inner_size and outer_size answer 1280x960, so
  // the facility scales the size by the factor.
  int scale_factor() const override { return 2; }
  void size(int& width, int& height) const override {
    width = 640;
    height = 480;
  }
  bool is_maximized() const override { return maximized; }
  bool is_focused() const override { return true; }
  void toggle_maximize() override { maximized = !maximized; }
  void close_soon() override { ++closes; }
  common::Status save_state() override { return save_result; }
  void restore_state() override { ++restores; }
};

// The answer of one operation: its JSON text, or "error: " and its error text.
std::string answer(FakeWindow& window, std::string_view op, std::string_view args = "{}") {
  // Each facility must reply exactly once: a second reply or a missing one is flagged. value_or
  // keeps a missing answer from throwing.
  std::optional<std::string> got;
  shell::run_facility(window, op, args, [&](common::Result<std::string> r) {
    EXPECT_FALSE(got) << op << " answered twice";
    // Failures get the "error: " prefix so a case table can hold successes and failures in one
    // string column.
    got = r ? *r : "error: " + r.error();
  });
  EXPECT_TRUE(got) << op << " did not answer";
  return got.value_or("");
}

// The label main is what get_all_windows lists. The non-default resizable and always_on_top values
// show that those answers come from the config, not from fixed values.
FakeWindow window_named_main() {
  FakeWindow w;
  w.cfg.product_name = "Quobel";
  w.cfg.version = "1.2.3";
  w.cfg.identifier = "ru.example.app";
  w.cfg.window.label = "main";
  w.cfg.window.resizable = false;
  w.cfg.window.always_on_top = true;
  return w;
}

TEST(Facilities, AnswersOfTheWindowAndTheApplication) {
  FakeWindow w = window_named_main();
  struct Case {
    const char* op;
    const char* args;
    std::string answer;
  } cases[] = {
      {"app|version", "{}", R"("1.2.3")"},
      {"app|name", "{}", R"("Quobel")"},
      {"app|identifier", "{}", R"("ru.example.app")"},
      {"app|shell_version", "{}", R"("2.44.1")"},
      {"app|bundle_type", "{}", "null"},
      {"app|supports_multiple_windows", "{}", "false"},
      {"app|register_listener", "{}", "null"},
      {"event|listen", "{}", "null"},
      {"window|get_all_windows", "{}", R"(["main"])"},
      {"window|title", "{}", R"("Окно")"},
      {"window|scale_factor", "{}", "2.0"},
      {"window|inner_size", "{}", R"({"height":960,"width":1280})"},
      {"window|outer_size", "{}", R"({"height":960,"width":1280})"},
      {"window|is_resizable", "{}", "false"},
      {"window|is_decorated", "{}", "true"},
      {"window|is_always_on_top", "{}", "true"},
      {"window|is_closable", "{}", "true"},
      {"window|is_focused", "{}", "true"},
      {"window|is_fullscreen", "{}", "false"},
      {"window|is_minimized", "{}", "false"},
      {"window|is_maximized", "{}", "false"},
      {"fs|read_file", R"({"path":"/etc/passwd"})", "error: forbidden path: /etc/passwd"},
      {"fs|remove", R"({"path":"/tmp/x"})", "error: forbidden path: /tmp/x"},  // every file operation
      {"opener|open_url", R"({"url":"file:///etc/passwd"})", "error: Not allowed to open file:///etc/passwd"},
      {"menu|new", "{}", "error: menu|new is not available on this platform"},
      {"window|set_size", "{}", "error: window|set_size is not available on this platform"},
      {"window-state|filename", "{}", "error: the window-state facility is not running"},
      {"window-state|other", "{}", "error: the window-state facility is not running"},
      {"app|version", "not json", R"("1.2.3")"},  // arguments that do not parse are none
  };
  for (const auto& c : cases) EXPECT_EQ(answer(w, c.op, c.args), c.answer) << c.op;
  // The refused open_url never reached the window, so nothing was opened.
  EXPECT_TRUE(w.opened.empty());
}

TEST(Facilities, WhatTheyAskOfTheWindow) {
  FakeWindow w = window_named_main();
  // open_path and open_url both pass their text to open_address in call order, one as a web
  // address and one as a mail address.
  EXPECT_EQ(answer(w, "opener|open_path", R"({"path":"https://example.org/a"})"), "null");
  EXPECT_EQ(answer(w, "opener|open_url", R"({"url":"mailto:someone"})"), "null");
  EXPECT_EQ(w.opened, (std::vector<std::string>{"https://example.org/a", "mailto:someone"}));

  // An emitted payload is kept as JSON text. An event with no payload is pushed with "null".
  EXPECT_EQ(answer(w, "event|emit", R"({"event":"picked","payload":{"n":1}})"), "null");
  EXPECT_EQ(answer(w, "event|emit_to", R"({"event":"bare"})"), "null");
  ASSERT_EQ(w.events.size(), 2u);
  EXPECT_EQ(w.events[0].name, "picked");
  EXPECT_EQ(w.events[0].payload_json, R"({"n":1})");
  EXPECT_EQ(w.events[1].payload_json, "null");

  // message shows a box without cancel and answers null. confirm shows one with cancel and answers
  // the box's choice. A non-string message such as 42 is shown as its JSON text.
  EXPECT_EQ(answer(w, "dialog|message", R"({"message":"Готово"})"), "null");
  EXPECT_EQ(w.box_with_cancel, false);
  EXPECT_EQ(w.box_text, "Готово");
  w.box_answer = false;
  EXPECT_EQ(answer(w, "dialog|confirm", R"({"message":42})"), "false");
  EXPECT_EQ(w.box_with_cancel, true);
  EXPECT_EQ(w.box_text, "42");
  EXPECT_EQ(answer(w, "dialog|save"), R"("/home/u/a.pdf")");
  EXPECT_EQ(w.dialog_save, true);
  EXPECT_EQ(answer(w, "dialog|open"), R"("/home/u/a.pdf")");
  EXPECT_EQ(w.dialog_save, false);

  // Toggling changes the window's maximized state, and is_maximized reads it back as true.
  EXPECT_EQ(answer(w, "window|internal_toggle_maximize"), "null");
  EXPECT_EQ(answer(w, "window|is_maximized"), "true");
  // The page gets its answer before the window goes.
  std::vector<std::string> order;
  // The callback sees closes still at 0, which proves the reply is sent before close_soon is
  // called.
  shell::run_facility(w, "window|close", "{}", [&](common::Result<std::string>) {
    order.push_back(w.closes ? "closed, then answered" : "answered");
  });
  EXPECT_EQ(order, std::vector<std::string>{"answered"});
  EXPECT_EQ(w.closes, 1);
}

TEST(Facilities, WindowStateOnlyForAWindowThatKeepsIt) {
  FakeWindow w = window_named_main();
  // With a state file configured, filename answers only the last component of its path.
  w.cfg.window.state_file = "/home/u/.config/app/.window-state.json";
  EXPECT_EQ(answer(w, "window-state|filename"), R"(".window-state.json")");
  EXPECT_EQ(answer(w, "window-state|restore_state"), "null");
  EXPECT_EQ(w.restores, 1);
  EXPECT_EQ(answer(w, "window-state|save_window_state"), "null");
  // A failed save passes the window's error text through unchanged.
  w.save_result = common::fail("диск полон");
  EXPECT_EQ(answer(w, "window-state|save_window_state"), "error: диск полон");
  // With the facility running, an unknown window-state operation is reported as not available, not
  // as not running.
  EXPECT_EQ(answer(w, "window-state|other"), "error: window-state|other is not available on this platform");
}

TEST(Facilities, EachProgramsGrantsComeFromTheTable) {
  std::set<std::string_view> in_table;
  for (const auto& f : shell::facilities()) {
    // Each op may appear once in the table. A handler granted to no program is flagged, except for
    // "|*" wildcard entries, which answer operations not listed.
    EXPECT_TRUE(in_table.insert(f.op).second) << f.op << " twice";
    // A handler nobody is granted would be dead; a wildcard answers for operations not listed.
    if (f.handler && !f.op.ends_with("|*")) EXPECT_NE(f.grants, 0u) << f.op;
  }
  for (auto program : {shell::Program::quobel, shell::Program::picker}) {
    // Each program's permission set must equal the table's ops carrying that program's bit, with
    // wildcards left out.
    const unsigned bit = program == shell::Program::quobel ? shell::kQuobel : shell::kPicker;
    std::set<std::string_view> expected;
    for (const auto& f : shell::facilities())
      if ((f.grants & bit) && !f.op.ends_with("|*")) expected.insert(f.op);
    auto set = shell::permission_set(program);
    EXPECT_EQ(std::set<std::string_view>(set.begin(), set.end()), expected);
  }
  // quobel's own window set is the default one.
  auto quobel = shell::permission_set(shell::Program::quobel);
  // With four iterators, std::equal also checks length, so quobel's set must match
  // default_permissions entry for entry and in the same order.
  EXPECT_TRUE(std::equal(quobel.begin(), quobel.end(), shell::default_permissions().begin(),
                         shell::default_permissions().end()));
  // Where the programs differ: only the picker closes its window and keeps its state; only quobel
  // opens addresses and confirms.
  EXPECT_TRUE(shell::facility_allowed("plugin:window|close", shell::permission_set(shell::Program::picker)));
  EXPECT_FALSE(shell::facility_allowed("plugin:window|close", quobel));
  EXPECT_TRUE(shell::facility_allowed("plugin:opener|open_url", quobel));
  EXPECT_FALSE(shell::facility_allowed("plugin:opener|open_url", shell::permission_set(shell::Program::picker)));
}

}  // namespace
