// The shell with a real window and web view (under a private X server when there is no display),
// driven by a small command table of its own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/shell/dispatch.hpp"
#include "platform/shell/engine_processors.hpp"
#include "platform/shell/shell.hpp"
#include "tests/support/font_stand_ins.hpp"
#include "tests/support/main_loop.hpp"
#include "tests/support/xvfb.hpp"

using testsupport::pump_until;

namespace {

namespace fs = std::filesystem;

// The page loads its module from the asset table and holds a "_blank" link whose inner span is
// clicked in the navigation test.
constexpr std::string_view kIndex = R"(<!doctype html><html lang="ru"><head><meta charset="utf-8">
<script type="module" src="/assets/app-1.js"></script></head>
<body><a id="ext" href="https://example.org/buy" target="_blank"><span id="inner">купить</span></a>
<a id="same" href="https://example.org/same">same</a></body></html>)";
// The suite waits for this flag as proof that the module asset was served and run.
constexpr std::string_view kScript = "window.moduleRan = true;";

// One shell, window and page are shared by every test in the suite and created once in
// SetUpTestSuite. Because tests run in order against the same page, a test that navigates away or
// installs handlers must restore the page before it ends.
class ShellWindow : public ::testing::Test {
 protected:
  static inline testsupport::Xvfb xvfb;
  static inline std::unique_ptr<shell::Shell> app;
  static inline fs::path home;
  // Filled when there is no display or the shell cannot be created; SetUp then hands it on instead
  // of running the test.
  static inline std::string skip_reason;

  static void SetUpTestSuite() {
    if (!xvfb.ensure_display()) {
      skip_reason = "no X server";
      return;
    }
    // The process id keeps the homes of runs started side by side apart.
    home = fs::temp_directory_path() / ("quobel-shell-test-" + std::to_string(getpid()));
    fs::create_directories(home);
    // The view's data and cache go under the temporary home, which TearDownTestSuite removes.
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // The user's own choice of a switch the shell sets for its start where there is no GPU.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    // These two are cleared so that any value found later by
    // StartSwitchesAreNotLeftToProgramsStartedLater can only have come from the shell's own start.
    unsetenv("GDK_GL");
    unsetenv(shell::kEngineProcessorsVariable);
    // The user's font configuration, which the page's processes alone are started without.
    setenv("FONTCONFIG_FILE", "/etc/fonts/fonts.conf", 1);
    shell::Config config;
    config.product_name = "Зентаро Скан";
    config.version = "1.0.18";
    config.identifier = "ru.veltrana.scan.test";
    config.window.title = "Тест";
    config.assets = shell::AssetTable({{"/index.html", kIndex}, {"/assets/app-1.js", kScript}});
    config.font_stand_in = shell::Config::FontStandIn{testsupport::kAbsentFamilies, testsupport::kStandInFamily};
    auto created = shell::Shell::create(std::move(config));
    if (!created) {
      // The creation error text becomes the reason every test is skipped with.
      skip_reason = created.error();
      return;
    }
    app = std::move(*created);
    // The handler is set before the page opens, so even the first page load can call commands.
    app->set_invoke_handler(&commands);
    // Emitted before there is any page at all: must still arrive, in order.
    for (int i = 0; i < 3; ++i) app->emit("early", "{\"i\":" + std::to_string(i) + "}");
    app->open();
    // The suite is ready only once the page has fully loaded and its module has set the flag;
    // pump_until runs the main loop until the condition holds or gives up with false.
    ASSERT_TRUE(pump_until([] {
      return eval_now("return document.readyState === 'complete' && !!window.moduleRan").value_or("") == "true";
    }));
  }
  static void TearDownTestSuite() {
    // The shell is destroyed before the folders holding its data and cache are removed.
    app.reset();
    std::error_code ec;
    // home stays empty when no X server was found; the error_code overload keeps a failed removal
    // from throwing.
    if (!home.empty()) fs::remove_all(home, ec);
  }
  void SetUp() override {
    // With a shell present the test runs; otherwise the reason recorded at suite setup is passed
    // on.
    if (app) return;
    QUOBEL_NO_WINDOW(skip_reason);
  }

  // Initialised on the thread that runs the tests and the main loop; on_gtk_thread compares
  // against it to show that command handlers are called there.
  static inline std::thread::id gtk_thread = std::this_thread::get_id();
  // Three bytes a pair: about 9 MB, many slices and a part of one.
  static constexpr int kBigPairs = 3 << 20;

  // Each command answers in its own way: at once, with an error, by throwing, never, twice, later
  // from a worker thread, or after a run of events. reply can be copied into threads and called
  // from there.
  static void commands(std::string_view name, std::string_view args, shell::ReplyFn reply) {
    if (name == "echo") return reply(std::string(args));
    if (name == "on_gtk_thread") return reply(std::string(std::this_thread::get_id() == gtk_thread ? "true" : "false"));
    // An error result reaches the page as a rejection whose message is this text.
    if (name == "refuse") return reply(common::fail("Группа не найдена: G-1"));
    if (name == "big") {
      // Larger than one message's slice, as a plain string and inside an object, from a worker.
      std::thread([reply, object = args.find("object") != std::string_view::npos] {
        std::string text = object ? "{\"s\":\"" : "\"";
        // 3 << 20 gives 3,145,728 pairs of three bytes each, 9,437,184 bytes of text before the
        // quotes and braces.
        for (int i = 0; i < kBigPairs; ++i) text += "Щa";
        text += object ? "\"}" : "\"";
        reply(std::move(text));
      }).detach();
      return;
    }
    // The page expects a rejection carrying this exception's message.
    if (name == "throw") throw std::runtime_error("body threw");
    // reply is never called; the page expects a rejection saying the command ended without an
    // answer.
    if (name == "forget") return;
    if (name == "twice") {
      reply(std::string("1"));
      // Only the first reply reaches the page, which receives 1;
      // LargeAnswersArriveWholeBesideSmallOnes counts critical log messages to check that an extra
      // reply causes none.
      reply(std::string("2"));
      return;
    }
    if (name == "later") {
      // args is copied into a string because the view would not outlive this call.
      std::thread([reply, a = std::string(args)] {
        // The 20 ms delay makes these answers come after ones given sooner, so calls in flight
        // finish out of order.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reply(a);
      }).detach();
      return;
    }
    if (name == "ticks") {
      // Events from several worker threads, one after another, then the answer.
      std::thread([reply] {
        for (int i = 0; i < 200; ++i) {
          // Every event comes from a new thread, joined before the next starts, so the emission
          // order is fixed although the threads differ; app is static and needs no capture.
          std::thread([i] { app->emit("tick", "{\"i\":" + std::to_string(i) + "}"); }).join();
        }
        // The answer is given only after all 200 emits, and the page checks that it arrives after
        // every event.
        reply(std::string("null"));
      }).detach();
      return;
    }
    reply(common::fail("Command " + std::string(name) + " not found"));
  }

  // Starts an evaluation; the slot is filled when the page answers.
  static std::shared_ptr<std::optional<common::Result<std::string>>> eval_async(std::string body) {
    // The slot is shared so the callback can fill it after this function has returned; an empty
    // optional means no answer yet.
    auto slot = std::make_shared<std::optional<common::Result<std::string>>>();
    // The body runs in the page as a function body that may await, and its returned value comes
    // back as JSON text, so strings arrive quoted.
    app->evaluate(std::move(body), [slot](common::Result<std::string> r) { *slot = std::move(r); });
    return slot;
  }
  static common::Result<std::string> eval_now(std::string body) {
    auto slot = eval_async(std::move(body));
    // On timeout the callback keeps its own reference to the slot, so a late answer still has
    // somewhere to go.
    if (!pump_until([&] { return slot->has_value(); })) return common::fail("timed out");
    return **slot;
  }

  // Returns the last visible top-level window of the given type, or null; hidden windows are
  // skipped so a dialog that was closed but not yet destroyed is not found again.
  static GtkWidget* find_dialog(GType type) {
    GtkWidget* found = nullptr;
    // The list is new but its windows are not referenced, so only the list itself is freed.
    GList* all = gtk_window_list_toplevels();
    for (GList* it = all; it; it = it->next) {
      if (G_TYPE_CHECK_INSTANCE_TYPE(it->data, type) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
        found = GTK_WIDGET(it->data);
      }
    }
    g_list_free(all);
    return found;
  }
};

TEST_F(ShellWindow, SetupHookRunsOnceTheLoopHasStarted) {
  int calls = 0;
  bool had_window = false;
  // The hook captures locals by reference, which is why it is cleared at the end of the test
  // before they go out of scope.
  app->set_setup_hook([&] {
    ++calls;
    had_window = app->current_uri().starts_with("app://");
    // Quitting from inside the hook ends run, which the test expects to return 0.
    app->quit();
  });
  EXPECT_EQ(app->run(), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(had_window);
  app->set_setup_hook(nullptr);
}

TEST_F(ShellWindow, ServesEmbeddedFilesWithTypesAndRealNotFound) {
  EXPECT_EQ(app->current_uri(), "app://localhost/index.html");
  auto r = eval_now(R"(
    const js = await fetch('/assets/app-1.js');
    const missing = await fetch('/assets/missing.js');
    return [js.status, js.headers.get('content-type'), await js.text(), missing.status, document.title === ''];)");
  ASSERT_TRUE(r) << r.error();
  // The missing asset gets a real 404 status rather than some other page in its place.
  EXPECT_EQ(*r, R"([200,"text/javascript; charset=utf-8","window.moduleRan = true;",404,true])");
}

TEST_F(ShellWindow, CommandsResolveOrRejectWithTheNativeText) {
  struct Case {
    const char* call;
    const char* expected;
  };
  // clang-format off
  for (const Case& c : {
           Case{"__quobel.invoke('echo', {rootPath: '/tmp/Проект', n: 1.5})", R"({"ok":{"rootPath":"/tmp/Проект","n":1.5}})"},
           Case{"__quobel.invoke('echo')", R"({"ok":{}})"},
           Case{"__quobel.invoke('on_gtk_thread')", R"({"ok":true})"},
           Case{"__quobel.invoke('refuse', {})", R"({"error":"Группа не найдена: G-1","isError":true})"},
           Case{"__quobel.invoke('throw', {})", R"({"error":"body threw","isError":true})"},
           Case{"__quobel.invoke('forget', {})", R"({"error":"the command ended without an answer","isError":true})"},
           Case{"__quobel.invoke('twice', {})", R"({"ok":1})"},
           Case{"__quobel.invoke('later', {a: [1, null]})", R"({"ok":{"a":[1,null]}})"},
           Case{"__quobel.invoke('nope', {})", R"({"error":"Command nope not found","isError":true})"},
           Case{"__quobel.invoke('plugin:window|close', {})",
                R"({"error":"window.close not allowed. Permissions associated with this command: none granted to window main","isError":true})"},
           Case{"__quobel.invoke('plugin:fs|read_file', {path: '/etc/hostname'})",
                R"({"error":"forbidden path: /etc/hostname","isError":true})"},
           Case{"__quobel.invoke('plugin:app|version', {})", R"({"ok":"1.0.18"})"},
       }) {
    // clang-format on
    auto r = eval_now(std::string("try { return {ok: await ") + c.call +
                      "}; } catch (e) { return {error: e.message, isError: e instanceof Error}; }");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.expected) << c.call;
  }
}

TEST_F(ShellWindow, LargeAnswersArriveWholeBesideSmallOnes) {
  // Every reply is given once: a second one is a critical warning of the view (and a reply freed twice).
  static int criticals = 0;
  criticals = 0;
  // Critical log messages are counted only while the calls below run; the handler is removed
  // straight after.
  const guint handler = g_log_set_handler(
      nullptr, G_LOG_LEVEL_CRITICAL, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++criticals; },
      nullptr);
  // The count is read first so only this test's answers are measured.
  const std::size_t handed_before = app->answers_handed_over();
  auto r = eval_now("const want = 'Щa'.repeat(" + std::to_string(kBigPairs) + R"();
    const [plain, small, object, again] = await Promise.all([__quobel.invoke('big'), __quobel.invoke('echo', {i: 1}),
      __quobel.invoke('big', {object: true}), __quobel.invoke('big')]);
    return [plain === want, small.i === 1, object.s === want, again === want].join(' ');)");
  ASSERT_TRUE(r) << r.error();
  g_log_remove_handler(nullptr, handler);
  // The joined words come back as a JSON string, hence the quotes.
  EXPECT_EQ(*r, "\"true true true true\"");
  EXPECT_EQ(criticals, 0);
  // The program's own page takes them from the page's extension, which the build puts beside it.
  EXPECT_EQ(app->answers_handed_over() - handed_before, 3u);
}

TEST_F(ShellWindow, ManyCallsInFlightAreEachAnsweredOnce) {
  // Odd calls go to later, which answers after 20 ms from its own thread, and even calls go to
  // echo, so answers arrive out of order yet each must match its own call by i.
  auto r = eval_now(R"(
    const calls = [];
    for (let i = 0; i < 100; i++) calls.push(__quobel.invoke(i % 2 ? 'later' : 'echo', {i}));
    const got = await Promise.all(calls);
    return got.every((v, i) => v.i === i);)");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "true");
}

TEST_F(ShellWindow, EventsEmittedBeforeThePageExistedArriveInOrder) {
  auto r = eval_now(R"(
    const got = [];
    __quobel.listen('early', (e) => got.push(e.payload.i));
    return got;)");
  ASSERT_TRUE(r) << r.error();
  // The three events emitted before the page existed reach this listener in emission order.
  EXPECT_EQ(*r, "[0,1,2]");
}

// The page takes the events in batches while it is busy; none overtakes another, nor does the
// answer given after them overtake any.
TEST_F(ShellWindow, EventsFromWorkerThreadsArriveInEmissionOrderBeforeTheAnswerThatFollows) {
  auto r = eval_now(R"(
    const got = [];
    // A busy page: the events that come meanwhile wait in the shell.
    const stop = __quobel.listen('tick', (e) => {
      got.push(e.payload.i);
      for (const end = performance.now() + 2; performance.now() < end;);
    });
    await __quobel.invoke('ticks', {});
    stop();
    return got.length === 200 && got.every((v, i) => v === i);)");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "true");
}

TEST_F(ShellWindow, PageEmittedEventReachesListeners) {
  auto r = eval_now(R"(
    const got = new Promise((resolve) => __quobel.listen('ping', (e) => resolve(e)));
    await __quobel.invoke('plugin:event|emit', {event: 'ping', payload: {a: 'б'}});
    return await got;)");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, R"({"event":"ping","payload":{"a":"б"}})");
}

TEST_F(ShellWindow, NavigationStaysInsideTheApp) {
  // mkdtemp rewrites the six X characters in this writable array.
  char dir[] = "/tmp/quobel-nav-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string record = std::string(dir) + "/opened";
  std::string script = std::string(dir) + "/opener.sh";
  // The script appends its first argument as a line to the record file; the shell is pointed at it
  // through QUOBEL_OPENER.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record << "'\n";
  // The script must be executable for the shell to start it.
  chmod(script.c_str(), 0755);
  setenv("QUOBEL_OPENER", script.c_str(), 1);

  // Moving the view away is refused: an external address the user followed goes to the system,
  // a file address nowhere; the page stays.
  ASSERT_TRUE(eval_now("location.href = 'https://example.org/'; return 1;"));
  ASSERT_TRUE(eval_now("location.href = 'file:///etc/hostname'; return 1;"));
  // A "_blank" link, clicked on an element inside it, goes to the opener.
  ASSERT_TRUE(eval_now("document.getElementById('inner').click(); return 1;"));
  auto read_record = [&] {
    std::ifstream in(record);
    // Reading a record that does not exist yet gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Each address is opened by a program of its own; wait for both to have written. The two run
  // side by side, so either may write first: the lines are compared in sorted order.
  EXPECT_TRUE(pump_until([&] { return std::ranges::count(read_record(), '\n') >= 2; }, std::chrono::seconds(20)));
  auto opened = [&] {
    std::vector<std::string> lines;
    std::istringstream in(read_record());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::ranges::sort(lines);
    return lines;
  };
  // Only the two https addresses were opened; the file address was never handed to the opener.
  EXPECT_EQ(opened(), (std::vector<std::string>{"https://example.org/", "https://example.org/buy"}));
  // Neither navigation moved the view, and the next check shows the page was not reloaded.
  EXPECT_EQ(app->current_uri(), "app://localhost/index.html");
  auto alive = eval_now("return !!window.moduleRan");
  ASSERT_TRUE(alive);
  EXPECT_EQ(*alive, "true");
  // The opener's own check refuses other addresses.
  auto refused = eval_now(
      "try { await __quobel.invoke('plugin:opener|open_url', {url: 'file:///etc/passwd'}); return 'opened'; } catch (e) { return e.message; }");
  ASSERT_TRUE(refused);
  // The rejection text names the refused address.
  EXPECT_EQ(*refused, R"("Not allowed to open file:///etc/passwd")");
  // The variable and folder are removed so later tests do not start the script.
  unsetenv("QUOBEL_OPENER");
  fs::remove_all(dir);
}

TEST_F(ShellWindow, CommandsAreAnsweredOnlyForTheAppsOwnPage) {
  // Unlike the https and file addresses above, about:blank is loaded, which the next line waits
  // for.
  ASSERT_TRUE(eval_now("location.href = 'about:blank'; return 1;"));
  ASSERT_TRUE(pump_until([] { return app->current_uri() == "about:blank"; }));
  auto refused =
      eval_now("try { await __quobel.invoke('echo', {}); return 'answered'; } catch (e) { return e.message; }");
  ASSERT_TRUE(refused) << refused.error();
  // Commands from a page that is not the app's own are rejected with this message.
  EXPECT_EQ(*refused, R"("commands are answered only for the application's own page")");
  // The app's page is loaded again and its module awaited, since later tests expect it.
  ASSERT_TRUE(eval_now("location.href = 'app://localhost/index.html'; return 1;"));
  ASSERT_TRUE(pump_until([] {
    return app->current_uri() == "app://localhost/index.html" &&
           eval_now("return document.readyState === 'complete' && !!window.moduleRan").value_or("") == "true";
  }));
}

TEST_F(ShellWindow, LeavingThePageAsksFirst) {
  // stayMark lives only as long as this page, so finding it after the reload attempt shows the
  // page stayed.
  ASSERT_TRUE(eval_now(
      "window.stayMark = 1; window.onbeforeunload = (e) => { e.preventDefault(); e.returnValue = ''; }; return 1;"));
  ASSERT_TRUE(eval_now("location.reload(); return 1;"));
  GtkWidget* box = nullptr;
  // The reload raises the view's question before the page is left.
  ASSERT_TRUE(pump_until([&] { return (box = find_dialog(GTK_TYPE_DIALOG)) != nullptr; }));
  // Cancelling the question means staying on the page.
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
  // The result is ignored; the loop runs for 300 ms so that a reload wrongly let through would
  // have time to happen.
  pump_until([] { return false; }, std::chrono::milliseconds(300));
  auto stayed = eval_now("return window.stayMark === 1;");
  ASSERT_TRUE(stayed) << stayed.error();
  EXPECT_EQ(*stayed, "true");
  // The handler is removed so later navigation is not held up by the question.
  ASSERT_TRUE(eval_now("window.onbeforeunload = null; return 1;"));
}

TEST_F(ShellWindow, AlertDoesNotWaitConfirmIsAwaited) {
  auto alert = eval_now("alert('Готово'); return 'returned';");
  ASSERT_TRUE(alert);
  // The evaluation returned while the alert box was still open, so alert did not wait for it.
  EXPECT_EQ(*alert, R"("returned")");
  GtkWidget* box = nullptr;
  ASSERT_TRUE(pump_until([&] { return (box = find_dialog(GTK_TYPE_DIALOG)) != nullptr; }));
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  // Waiting for the box to close keeps the next lookup from finding it again.
  pump_until([] { return find_dialog(GTK_TYPE_DIALOG) == nullptr; });

  // OK must give true and Cancel false.
  for (auto [response, expected] : {std::pair{GTK_RESPONSE_OK, "true"}, std::pair{GTK_RESPONSE_CANCEL, "false"}}) {
    // confirm here returns a Promise instead of blocking the page.
    auto answer = eval_async("const p = confirm('Удалить?'); return [p instanceof Promise, await p];");
    ASSERT_TRUE(pump_until([&] { return (box = find_dialog(GTK_TYPE_DIALOG)) != nullptr; }));
    EXPECT_FALSE(answer->has_value());  // still waiting for the user
    gtk_dialog_response(GTK_DIALOG(box), response);
    ASSERT_TRUE(pump_until([&] { return answer->has_value(); }));
    ASSERT_TRUE(**answer);
    EXPECT_EQ(***answer, std::string("[true,") + expected + "]");
  }
}

// The page is Russian: its boxes are labelled in Russian whatever the desktop's language.
TEST_F(ShellWindow, BoxesLabelTheirButtonsInRussian) {
  // Returns an empty string when the dialog has no button for that response.
  auto label = [](GtkWidget* box, int response) -> std::string {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), response);
    return button ? gtk_button_get_label(GTK_BUTTON(button)) : "";
  };
  // The facility's own question, then the view's prompt.
  for (const char* script : {"return await confirm('Удалить?');", "return prompt('Название', 'x');"}) {
    auto answer = eval_async(script);
    GtkWidget* box = nullptr;
    ASSERT_TRUE(pump_until([&] { return (box = find_dialog(GTK_TYPE_DIALOG)) != nullptr; }));
    EXPECT_EQ(label(box, GTK_RESPONSE_OK), "ОК") << script;
    EXPECT_EQ(label(box, GTK_RESPONSE_CANCEL), "Отмена") << script;
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(pump_until([&] { return answer->has_value(); }));
    // The box must be gone before the next script, or find_dialog could pick up the old one.
    pump_until([] { return find_dialog(GTK_TYPE_DIALOG) == nullptr; });
  }
}

TEST_F(ShellWindow, PromptIsTheViewsOwnAndAnswersTheText) {
  auto answer = eval_async("return prompt('Название группы', 'Поставка 01.02.2026');");
  GtkWidget* box = nullptr;
  ASSERT_TRUE(pump_until([&] { return (box = find_dialog(GTK_TYPE_DIALOG)) != nullptr; }));
  // The prompt's text entry is stored on the dialog under the "entry" key.
  auto* entry = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(box), "entry"));
  ASSERT_NE(entry, nullptr);
  // The entry starts with the default text the page passed.
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "Поставка 01.02.2026");
  gtk_entry_set_text(GTK_ENTRY(entry), "Бетон");
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  ASSERT_TRUE(pump_until([&] { return answer->has_value(); }));
  ASSERT_TRUE(**answer);
  EXPECT_EQ(***answer, R"("Бетон")");

  auto cancelled = eval_async("return prompt('Название группы', 'x');");
  ASSERT_TRUE(pump_until([&] { return (box = find_dialog(GTK_TYPE_DIALOG)) != nullptr; }));
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pump_until([&] { return cancelled->has_value(); }));
  // A cancelled prompt answers null.
  EXPECT_EQ(***cancelled, "null");
}

TEST_F(ShellWindow, FileDialogFiltersBothCasesAndCancelGivesNull) {
  auto answer = eval_async(R"(return await __quobel.invoke('plugin:dialog|open',
      {multiple: true, filters: [{name: 'Documents', extensions: ['pdf', 'jpg', 'jpeg', 'png', 'tif', 'tiff']}]});)");
  GtkWidget* chooser = nullptr;
  ASSERT_TRUE(pump_until([&] { return (chooser = find_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; }));
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_OPEN);
  GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Documents");
  // Names in upper or mixed case must pass the same filter.
  for (const char* name : {"a.pdf", "B.PDF", "c.Jpeg", "d.TIFF"}) {
    GtkFileFilterInfo info{};
    // The filter is told only the display name is filled in, which is all that is set here.
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    EXPECT_TRUE(gtk_file_filter_filter(filter, &info)) << name;
  }
  // Cancelling the chooser answers null rather than rejecting.
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pump_until([&] { return answer->has_value(); }));
  ASSERT_TRUE(**answer);
  EXPECT_EQ(***answer, "null");

  auto folder = eval_async("return await __quobel.invoke('plugin:dialog|open', {directory: true});");
  ASSERT_TRUE(pump_until([&] { return (chooser = find_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; }));
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  // A true result only means the request was taken; the folder itself changes later.
  ASSERT_TRUE(gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), "/tmp"));
  // The chooser changes folder asynchronously.
  ASSERT_TRUE(pump_until([&] {
    gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    bool there = current && std::string_view(current) == "/tmp";
    g_free(current);
    return there;
  }));
  // Accepting a folder chooser answers the current folder as a single string.
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(pump_until([&] { return folder->has_value(); }));
  ASSERT_TRUE(**folder);
  EXPECT_EQ(***folder, R"("/tmp")");
}

// Programs the window starts later (the opener, the office conversion) get the environment it
// was given: the start's own switches are gone, the user's are as they were.
TEST_F(ShellWindow, StartSwitchesAreNotLeftToProgramsStartedLater) {
  // GDK_GL and the processor variable were unset at suite setup, so seeing them empty shows the
  // shell removed what it set for its start, while the two values the test set itself remain.
  EXPECT_EQ(std::getenv("GDK_GL"), nullptr);
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  EXPECT_STREQ(std::getenv("FONTCONFIG_FILE"), "/etc/fonts/fonts.conf");
  EXPECT_EQ(std::getenv(shell::kEngineProcessorsVariable), nullptr);
}

// The page's processes (below this one, the sandbox between) with the variables each started with.
std::vector<std::vector<std::string>> page_process_environments() {
  std::vector<std::vector<std::string>> found;
  std::vector<std::string> pids{std::to_string(getpid())};
  while (!pids.empty()) {
    const std::string pid = pids.back();
    pids.pop_back();
    std::error_code ec;
    // The error_code overload means a process that has already exited is simply skipped.
    for (const auto& task : fs::directory_iterator("/proc/" + pid + "/task", ec)) {
      std::ifstream children(task.path() / "children");
      for (std::string child; children >> child;) pids.push_back(child);
    }
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    // rfind at position 0 is a prefix test.
    if (name.rfind("WebKitWebProces", 0) != 0) continue;
    std::ifstream environ("/proc/" + pid + "/environ");
    std::vector<std::string> vars;
    // The environ file separates its entries with NUL bytes.
    for (std::string var; std::getline(environ, var, '\0');) vars.push_back(var);
    found.push_back(std::move(vars));
  }
  return found;
}

// Where this program may run on fewer processors than the machine has, the page's engine is told
// that count as its process starts; otherwise it counts them itself.
TEST_F(ShellWindow, ThePagesEngineIsSizedForTheProcessorsThisProgramMayUse) {
  // The expected count is worked out from the processors this program may use and the number
  // online; an empty result means the engine should be told nothing.
  const auto count = shell::engine_processor_count(nullptr, shell::allowed_processors(), sysconf(_SC_NPROCESSORS_ONLN));
  const std::string told = std::string(shell::kEngineProcessorsVariable) + "=";
  const auto pages = page_process_environments();
  // At least one page process must be found, or the loop below would check nothing.
  ASSERT_FALSE(pages.empty());
  for (const auto& vars : pages) {
    const auto it = std::find_if(vars.begin(), vars.end(), [&](const std::string& v) { return v.rfind(told, 0) == 0; });
    if (count) {
      ASSERT_NE(it, vars.end());
      EXPECT_EQ(*it, told + std::to_string(*count));
    } else {
      EXPECT_EQ(it, vars.end());
    }
  }
}

// The extension adds the stand-ins to the configuration the page's process uses.
TEST_F(ShellWindow, AbsentFamiliesOfOtherSystemsAreDrawnInTheirStandIn) {
  // The shared check is given eval_now so it can run its own scripts in the page.
  testsupport::expect_font_stand_ins([](std::string body) { return eval_now(std::move(body)); });
}

}  // namespace
