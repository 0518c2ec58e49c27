// The shell's parts that need no window: asset table, address checks, file patterns, drops,
// answer plumbing and permissions.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/text.hpp"
#include "platform/opener/opener.hpp"
#include "platform/shell/addresses.hpp"
#include "platform/shell/answer_stream.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/compositing.hpp"
#include "platform/shell/dispatch.hpp"
#include "platform/shell/embedded_assets.hpp"
#include "platform/shell/engine_processors.hpp"
#include "platform/shell/extension_folder.hpp"
#include "platform/shell/file_drops.hpp"
#include "platform/shell/file_patterns.hpp"
#include "platform/shell/permissions.hpp"

namespace {

using shell::AssetTable;

// find treats "" and "/" as the index page and strips a query and fragment before the lookup.
// Paths match case-sensitively, so ".JS" misses a ".js" file.
TEST(Assets, FindsFilesByPathAndRootMeansIndex) {
  AssetTable table({{"/index.html", "<html>"}, {"/assets/index-1a.js", "js"}});
  ASSERT_TRUE(table.find("/"));
  EXPECT_EQ(table.find("/")->bytes, "<html>");
  EXPECT_EQ(table.find("")->path, "/index.html");
  EXPECT_EQ(table.find("/assets/index-1a.js?v=3#x")->bytes, "js");
  EXPECT_FALSE(table.find("/assets/missing.js"));
  EXPECT_FALSE(table.find("/assets/index-1a.JS"));
}

// The assembler table gives lengths, not terminated texts: a path is cut at its length and the
// bytes of a packed file may hold NULs.
TEST(Assets, EmbeddedTableReadByItsLengths) {
  // The two paths lie back to back in one buffer, and the lengths 11 and 14 split them. A lookup
  // of the whole joined text fails, which shows the first path was cut at its length rather than
  // read up to the NUL.
  static const char paths[] = "/index.html/assets/app.js";
  // Bytes 0–5 are "<html>" and byte 6 is a NUL. Bytes 7–9 are the second file's three bytes, with
  // a NUL in the middle, which is why its entry starts at bytes + 7.
  static const char bytes[] = "<html>\0\x1b\x00\x7f";
  const shell::EmbeddedFile files[] = {{paths, 11, bytes, 6}, {paths + 11, 14, bytes + 7, 3}};
  AssetTable table = shell::embedded_assets(files, 2);
  ASSERT_EQ(table.files().size(), 2u);
  EXPECT_EQ(table.find("/")->bytes, "<html>");
  ASSERT_TRUE(table.find("/assets/app.js"));
  EXPECT_EQ(table.find("/assets/app.js")->bytes, std::string_view("\x1b\x00\x7f", 3));
  EXPECT_FALSE(table.find("/index.html/assets/app.js"));
  // A count of zero gives an empty table.
  EXPECT_TRUE(shell::embedded_assets(files, 0).files().empty());
}

// The extension is read case-insensitively, so ".CSS" gives CSS, and .mjs counts as JavaScript. A
// file with no extension falls back to octet-stream, including one whose only dot sits in a folder
// name, as in "dir.v2".
TEST(Assets, MimeTypesThatTheViewAccepts) {
  struct Case {
    const char* path;
    const char* type;
  };
  // clang-format off
  for (const Case& c : {Case{"/assets/index-Dcy.js", "text/javascript; charset=utf-8"},
                        Case{"/assets/pdf.worker-iV.mjs", "text/javascript; charset=utf-8"},
                        Case{"/index.html", "text/html; charset=utf-8"},
                        Case{"/assets/index.CSS", "text/css; charset=utf-8"},
                        Case{"/favicon.png", "image/png"},
                        Case{"/font.woff2", "font/woff2"},
                        Case{"/LICENSE", "application/octet-stream"},
                        Case{"/dir.v2/file", "application/octet-stream"}}) {
    // clang-format on
    EXPECT_EQ(shell::mime_type_for(c.path), c.type) << c.path;
  }
}

// Compositing through a software GL draws a few frames per second: the view composites only
// where a GPU render node exists, and WebKit's own switch, when set, is left to WebKit.
TEST(Compositing, OffWithoutAGpuRenderNodeUnlessWebKitsSwitchIsSet) {
  using shell::Compositing;
  // webkit_switch is the switch's value, nullptr when it is unset. dri lists the names found among
  // the DRI devices.
  struct Case {
    const char* webkit_switch;
    std::vector<std::string> dri;
    Compositing expected;
  };
  // Without the switch, only a render node such as renderD128 turns compositing to the engine's
  // default; a card node alone leaves it off. Any set value of the switch, "0" included, leaves
  // the choice to the engine.
  const Case cases[] = {
      {nullptr, {}, Compositing::off},
      {nullptr, {"card0"}, Compositing::off},  // a display device without a render node
      {nullptr, {"by-path", "card0", "renderD128"}, Compositing::engine_default},
      {"1", {}, Compositing::engine_default},
      {"0", {}, Compositing::engine_default},
      {"1", {"renderD128"}, Compositing::engine_default},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::choose_compositing(c.webkit_switch, c.dri), c.expected)
        << (c.webkit_switch ? c.webkit_switch : "(unset)") << " with " << c.dri.size() << " devices";
  }
}

TEST(EngineProcessors, TheEngineIsToldOnlyOfFewerProcessorsThanOnlineUnlessTheUserChose) {
  struct Case {
    const char* user_value;
    int allowed;
    long online;
    std::optional<int> expected;
  };
  // A count is given only when the user set no value, the allowed count is known (non-zero) and it
  // is below online. A set but empty user value also counts as the user's choice and gives
  // nullopt.
  const Case cases[] = {
      {nullptr, 2, 8, 2},             // pinned to two of eight
      {nullptr, 8, 8, std::nullopt},  // the whole machine: the engine counts right
      {nullptr, 0, 8, std::nullopt},  // the system did not say
      {"4", 2, 8, std::nullopt},      // the user's own count stands
      {"", 2, 8, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::engine_processor_count(c.user_value, c.allowed, c.online), c.expected)
        << (c.user_value ? c.user_value : "(unset)") << " " << c.allowed << "/" << c.online;
  }
}

TEST(EngineProcessors, AThreadPinnedToOneProcessorIsAllowedOne) {
  int inside = -1;
  // The pinning happens in a new thread so the test's own thread keeps its affinity. With pid 0,
  // sched_getaffinity and sched_setaffinity act on the calling thread.
  std::thread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    int first = 0;
    while (!CPU_ISSET(first, &set)) ++first;
    CPU_ZERO(&set);
    CPU_SET(first, &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    inside = shell::allowed_processors();
  }).join();
  EXPECT_EQ(inside, 1);
  // Outside the pinned thread the count is unaffected and stays at least one.
  EXPECT_GE(shell::allowed_processors(), 1);
}

// Only app addresses and about:blank stay in the view. Other schemes, and about:srcdoc, are sent
// elsewhere.
TEST(Addresses, OnlyTheAppSchemeStaysInTheView) {
  EXPECT_TRUE(shell::is_app_address("app://localhost/index.html"));
  EXPECT_TRUE(shell::is_app_address("about:blank"));
  EXPECT_FALSE(shell::is_app_address("https://example.org/"));
  EXPECT_FALSE(shell::is_app_address("file:///etc/passwd"));
  EXPECT_FALSE(shell::is_app_address("about:srcdoc"));
}

TEST(Addresses, OpenerAddressCheck) {
  struct Case {
    const char* address;
    bool allowed;
  };
  // Allowed schemes are http, https, mailto and tel. An empty host, a host like "a" or "-bad.org",
  // a leading space, and empty text are all refused.
  for (const Case& c : {Case{"https://example.org/buy", true}, Case{"http://x.ru/a", true},
                        Case{"mailto:info@example.org", true}, Case{"tel:88005553535", true}, Case{"https://", false},
                        Case{"https://a", false}, Case{"https://-bad.org", false}, Case{"file:///etc/passwd", false},
                        Case{"javascript:alert(1)", false}, Case{"/usr/bin/xterm", false},
                        Case{"ftp://example.org", false}, Case{" https://example.org", false}, Case{"", false}}) {
    EXPECT_EQ(shell::is_openable_address(c.address), c.allowed) << c.address;
  }
}

TEST(Addresses, OpenerGetsTheAddressAsOneArgument) {
  // mkdtemp replaces the X's with a unique suffix and creates the folder.
  char dir[] = "/tmp/quobel-opener-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string script = std::string(dir) + "/opener.sh";
  std::string record = std::string(dir) + "/called";
  FILE* f = fopen(script.c_str(), "w");
  // The script writes its argument count and its first argument, joined by '|', into the record
  // file. The doubled %% in the format string writes a literal %s into the script.
  fprintf(f, "#!/bin/sh\nprintf '%%s|%%s' \"$#\" \"$1\" > '%s'\n", record.c_str());
  fclose(f);
  chmod(script.c_str(), 0755);
  setenv("QUOBEL_OPENER", script.c_str(), 1);
  // The address holds a space, a semicolon and a command substitution. Passed through a shell it
  // would split or run, so "1|" plus the exact address proves it arrived as one argument.
  const std::string address = "https://example.org/a b;$(touch /tmp/x)";
  ASSERT_TRUE(platform::opener::open_with_desktop(address));
  std::string got;
  // The opener runs apart from the test, so the record is polled every 10 ms for up to 30 s.
  for (int i = 0; i < 3000 && got.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (FILE* r = fopen(record.c_str(), "r")) {
      char buf[512] = {};
      got.assign(buf, fread(buf, 1, sizeof buf, r));
      fclose(r);
    }
  }
  EXPECT_EQ(got, "1|" + address);
  // With a program that does not exist, open_with_desktop fails and quotes the system's error
  // number in its text.
  setenv("QUOBEL_OPENER", "/nonexistent/opener", 1);
  auto refused = platform::opener::open_with_desktop("https://example.org");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("(os error 2)"), std::string::npos) << refused.error();
  unsetenv("QUOBEL_OPENER");
  std::filesystem::remove_all(dir);
}

TEST(FilePatterns, EveryLetterMatchesBothCases) {
  // Letters become bracket pairs of both cases, digits stay as they are, a leading dot is dropped,
  // and "*" passes through unchanged.
  EXPECT_EQ(shell::case_insensitive_pattern("pdf"), "*.[pP][dD][fF]");
  EXPECT_EQ(shell::case_insensitive_pattern(".JPG"), "*.[jJ][pP][gG]");
  EXPECT_EQ(shell::case_insensitive_pattern("7z"), "*.7[zZ]");
  EXPECT_EQ(shell::case_insensitive_pattern("*"), "*");

  // The pattern as GTK's own filter reads it.
  GtkFileFilter* filter = gtk_file_filter_new();
  // A new GtkFileFilter starts with a floating reference. ref_sink takes it, so the unref at the
  // end frees the filter.
  g_object_ref_sink(filter);
  for (const char* ext : {"pdf", "jpg", "jpeg", "png", "tif", "tiff"}) {
    gtk_file_filter_add_pattern(filter, shell::case_insensitive_pattern(ext).c_str());
  }
  struct Case {
    const char* name;
    bool shown;
  };
  for (const Case& c :
       {Case{"scan.pdf", true}, Case{"SCAN.PDF", true}, Case{"Scan.Pdf", true}, Case{"photo.JPEG", true},
        Case{"x.TiF", true}, Case{"notes.txt", false}, Case{"pdf", false}, Case{"archive.pdf.zip", false}}) {
    // Only the display name is filled in, since a name pattern reads nothing else. "pdf" without a
    // dot and "archive.pdf.zip" fail because the pattern needs the extension after a dot at the
    // end.
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = c.name;
    EXPECT_EQ(bool(gtk_file_filter_filter(filter, &info)), c.shown) << c.name;
  }
  g_object_unref(filter);
}

TEST(FileDrops, UriListGivesLocalPathsOnly) {
  // The list mixes a comment, CRLF and LF endings, a percent-encoded UTF-8 name with a space, a
  // non-file address and blank lines. Only the two file addresses come back, decoded to paths.
  auto paths = shell::paths_from_uri_list(
      "# comment\r\nfile:///home/u/%D0%A1%D0%BA%D0%B0%D0%BD%201.pdf\r\nhttps://example.org/x.pdf\r\n"
      "file:///tmp/a.png\n\n");
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], "/home/u/Скан 1.pdf");
  EXPECT_EQ(paths[1], "/tmp/a.png");
  EXPECT_TRUE(shell::paths_from_uri_list("").empty());
}

TEST(FileDrops, EnterOverDropWithPhysicalPositions) {
  // The 2 scales positions: every event reports the given coordinates doubled.
  shell::DragSession drag(2);
  // The first motion asks for the drag's data and sends nothing. Events wait until the paths are
  // known.
  auto first = drag.motion(10, 20);
  EXPECT_TRUE(first.request_data);
  EXPECT_TRUE(first.events.empty());
  EXPECT_TRUE(drag.motion(11, 21).events.empty());  // data not there yet
  // drag-enter carries the paths and the last motion's position, 11,21 doubled to 22,42, not the
  // first motion's 10,20.
  auto enter = drag.data({"/tmp/a.pdf", "/tmp/б.png"});
  ASSERT_EQ(enter.events.size(), 1u);
  EXPECT_EQ(enter.events[0].name, "drag-enter");
  EXPECT_EQ(enter.events[0].payload_json, R"({"paths":["/tmp/a.pdf","/tmp/б.png"],"position":{"x":22,"y":42}})");
  auto over = drag.motion(30, 40);
  ASSERT_EQ(over.events.size(), 1u);
  EXPECT_EQ(over.events[0].name, "drag-over");
  EXPECT_EQ(over.events[0].payload_json, R"({"position":{"x":60,"y":80}})");

  // GTK sends a leave right before the drop: the drop cancels it.
  drag.leave();
  EXPECT_TRUE(drag.leave_pending());
  auto drop = drag.drop(31, 41);
  EXPECT_TRUE(drop.request_data);
  EXPECT_FALSE(drag.leave_pending());
  auto dropped = drag.data({"/tmp/a.pdf"});
  ASSERT_EQ(dropped.events.size(), 1u);
  EXPECT_EQ(dropped.events[0].name, "drag-drop");
  EXPECT_EQ(dropped.events[0].payload_json, R"({"paths":["/tmp/a.pdf"],"position":{"x":62,"y":82}})");
  // Nothing is left to flush after a drop.
  EXPECT_FALSE(drag.flush_leave());
}

TEST(FileDrops, LeaveWithoutDropIsSentOnce) {
  // With a factor of 1, positions pass unchanged.
  shell::DragSession drag(1);
  drag.motion(1, 1);
  drag.data({"/tmp/a.pdf"});
  drag.leave();
  // flush_leave hands over the pending leave once, with an empty object as its payload. A second
  // call gives nothing.
  auto left = drag.flush_leave();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->name, "drag-leave");
  EXPECT_EQ(left->payload_json, "{}");
  EXPECT_FALSE(drag.flush_leave());
  // Coming back starts a new drag.
  EXPECT_TRUE(drag.motion(5, 5).request_data);
}

TEST(FileDrops, ReturningBeforeTheLeaveIsFlushedSendsItFirst) {
  shell::DragSession drag(1);
  drag.motion(1, 1);
  drag.data({"/tmp/a.pdf"});
  drag.leave();
  // A motion while a leave is pending sends that leave first. It then starts a new drag, which
  // asks for data again.
  auto back = drag.motion(2, 2);
  ASSERT_EQ(back.events.size(), 1u);
  EXPECT_EQ(back.events[0].name, "drag-leave");
  EXPECT_TRUE(back.request_data);
}

namespace {
// Joins a delivery's event names, so "abc" means a, b and c in that order.
std::string names(const shell::EventQueue::Delivery& d) {
  std::string out;
  for (const auto& e : d.events) out += e.name;
  return out;
}
}  // namespace

TEST(EventQueue, HoldsEventsUntilThePageIsReadyInOrder) {
  shell::EventQueue queue;
  // push returns true when the caller must schedule a drain. While one is already scheduled, later
  // pushes return false.
  EXPECT_TRUE(queue.push({"a", "1"}));
  EXPECT_FALSE(queue.push({"b", "2"}));      // a drain is already scheduled
  // A take while the page is not ready sends nothing but keeps the events. It also clears the
  // scheduled drain, so the next push, c, asks for one again.
  EXPECT_TRUE(queue.take().events.empty());  // page not ready: nothing lost, nothing sent
  EXPECT_TRUE(queue.push({"c", "3"}));
  queue.set_ready(true);
  auto sent = queue.take();
  EXPECT_EQ(names(sent), "abc");
  // handled gives true when the delivery it names ends with events waiting, as with b and c in the
  // next test. Here none are waiting.
  EXPECT_FALSE(queue.handled(sent.number));
  EXPECT_TRUE(queue.take().events.empty());
  // Turning ready off holds new events again, and turning it back on lets them out.
  queue.set_ready(false);  // the page reloads
  queue.push({"d", "4"});
  EXPECT_TRUE(queue.take().events.empty());
  queue.set_ready(true);
  EXPECT_EQ(names(queue.take()), "d");
}

// Events that come while the page handles a delivery go together once it has handled it; an answer
// about to be given takes them at once; a page that went away is not waited for.
TEST(EventQueue, OneDeliveryAtATime) {
  shell::EventQueue queue;
  queue.set_ready(true);
  EXPECT_TRUE(queue.push({"a", "1"}));
  auto first = queue.take();
  EXPECT_EQ(names(first), "a");
  // While a delivery is out, pushes schedule nothing, because its end will drain the queue.
  EXPECT_FALSE(queue.push({"b", "2"}));  // its end drains: no drain scheduled per event
  EXPECT_FALSE(queue.push({"c", "3"}));
  EXPECT_TRUE(queue.take().events.empty());
  EXPECT_TRUE(queue.handled(first.number));
  auto second = queue.take();
  EXPECT_EQ(names(second), "bc");

  queue.push({"d", "4"});
  // take(true) sends at once even though the second delivery is still being handled. The forced
  // delivery then becomes the one whose end counts, so ending second returns false.
  auto forced = queue.take(true);  // an answer follows: the page is not waited for
  EXPECT_EQ(names(forced), "d");
  EXPECT_FALSE(queue.handled(second.number));
  queue.push({"e", "5"});
  EXPECT_TRUE(queue.take().events.empty());  // the forced delivery is still handled
  EXPECT_TRUE(queue.handled(forced.number));
  auto third = queue.take();
  EXPECT_EQ(names(third), "e");

  // Going not ready and back forgets the delivery in flight. A push then schedules a drain at
  // once, and the old page's late end of third is ignored.
  queue.set_ready(false);  // the page went away while it handled `third`
  queue.set_ready(true);
  EXPECT_TRUE(queue.push({"f", "6"}));
  auto fourth = queue.take();
  EXPECT_EQ(names(fourth), "f");
  EXPECT_FALSE(queue.handled(third.number));  // a late end of the old page's delivery
  EXPECT_FALSE(queue.push({"g", "7"}));
  EXPECT_TRUE(queue.take().events.empty());
  EXPECT_TRUE(queue.handled(fourth.number));
  EXPECT_EQ(names(queue.take()), "g");
}

TEST(EventQueue, DeliveryTextKeepsEachPayloadAsItsText) {
  const struct {
    std::vector<shell::ShellEvent> events;
    std::string text;
  } cases[] = {
      {{}, "[]"},
      {{{"tick", "{\"i\":1}"}}, R"(["tick","{\"i\":1}"])"},
      {{{"a", "null"}, {"b", "\"б\\n\""}}, R"(["a","null","b","\"б\\n\""])"},
      // Invalid UTF-8 cannot cross as text: it is replaced, not dropped with the rest.
      {{{"x", std::string("\"\xff\"")}}, "[\"x\",\"\\\"\xEF\xBF\xBD\\\"\"]"},
  };
  // The result is a flat JSON array of name and payload pairs, each payload kept as a string of
  // its text rather than parsed. An empty list gives "[]", and invalid UTF-8 bytes become the
  // replacement character.
  for (const auto& c : cases) EXPECT_EQ(shell::delivery_text(c.events), c.text);
}

// Collects what once_reply delivers and the tasks it posts for the owner thread. make captures
// this, so an Answers must outlive its replies.
struct Answers {
  std::vector<common::Result<std::string>> got;
  std::vector<shell::Task> posted;
  shell::ReplyFn make() {
    return shell::once_reply([this](common::Result<std::string> a) { got.push_back(std::move(a)); },
                             [this](shell::Task t) { posted.push_back(std::move(t)); });
  }
  void run_posted() {
    // exchange empties posted before running the tasks, so any task posted while they run waits
    // for the next call.
    auto tasks = std::exchange(posted, {});
    for (auto& t : tasks) t();
  }
};

TEST(Reply, AnsweredOnceOnTheOwnerThread) {
  Answers answers;
  auto reply = answers.make();
  // The second answer is dropped. On the owner thread the first is delivered directly and nothing
  // is posted.
  reply(std::string("1"));
  reply(std::string("2"));
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(*answers.got[0], "1");
  EXPECT_TRUE(answers.posted.empty());
}

TEST(Reply, AnswerFromAWorkerIsPostedToTheOwner) {
  Answers answers;
  auto reply = answers.make();
  // From another thread the answer becomes a posted task. It reaches got only when the owner runs
  // that task.
  std::thread([reply] { reply(common::fail("later")); }).join();
  EXPECT_TRUE(answers.got.empty());
  answers.run_posted();
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].error(), "later");
}

TEST(Reply, DroppedUnansweredGetsAnError) {
  Answers answers;
  { auto reply = answers.make(); }
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].error(), shell::kUnansweredText);
}

TEST(Reply, ThrowingHandlerAnswersWithItsMessage) {
  Answers answers;
  shell::InvokeFn throws = [](std::string_view, std::string_view, shell::ReplyFn) {
    throw std::runtime_error("Ошибка: boom");
  };
  // invoke_guarded turns the std::exception thrown by the handler into an error answer carrying
  // its message.
  shell::invoke_guarded(throws, "x", "{}", answers.make());
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].error(), "Ошибка: boom");

  shell::InvokeFn answers_then_throws = [](std::string_view, std::string_view, shell::ReplyFn r) {
    r(std::string("true"));
    // A throw after answering, here not even a std::exception, leaves the first answer as the only
    // one.
    throw 42;
  };
  Answers second;
  shell::invoke_guarded(answers_then_throws, "x", "{}", second.make());
  ASSERT_EQ(second.got.size(), 1u);
  EXPECT_EQ(*second.got[0], "true");
}

// The first character tells the kind. '1' keeps JSON text as is, '2' carries a string's content
// unquoted, and '0' marks an error. A string with an escape, like "a\"b", stays as '1' JSON, and
// "" becomes a bare "2". In errors a NUL becomes a space and an invalid byte becomes the
// replacement character.
TEST(Reply, EncodedForTheBridge) {
  struct Case {
    common::Result<std::string> answer;
    std::string text;
  };
  // clang-format off
  for (const Case& c : {Case{std::string("{\"a\":1}"), "1{\"a\":1}"},
                        Case{std::string("null"), "1null"},
                        Case{std::string("\"data:image/png;base64,iVBO\""), "2data:image/png;base64,iVBO"},
                        Case{std::string("\"Схемы\""), "2Схемы"},
                        Case{std::string("\"\""), "2"},
                        Case{std::string("\"a\\\"b\""), "1\"a\\\"b\""},
                        Case{std::string("[\"a\",\"b\"]"), "1[\"a\",\"b\"]"},
                        Case{common::fail("DB not initialized"), "0DB not initialized"},
                        Case{common::fail(std::string("nul\0byte \xff", 10)), "0nul byte \xEF\xBF\xBD"}}) {
    // clang-format on
    EXPECT_EQ(shell::encode_answer(c.answer), c.text);
  }
}

// A large answer waits and is taken in slices that join into it again, each slice whole UTF-8
// text (it crosses as text of its own), and is forgotten once its last slice is taken.
TEST(AnswerSlices, LargeAnswersJoinAgainFromWholeCharacterSlices) {
  const std::size_t slice = shell::AnswerSlices::kSlice;
  struct Case {
    const char* what;
    std::string text;
    std::size_t slices;
  };
  const std::string cyrillic = "Щ";  // two bytes: an odd slice size cuts one in half
  const Case cases[] = {
      {"ascii, slice and a bit", "2" + std::string(slice, 'A'), 2},
      {"ascii, three slices exactly", "2" + std::string(3 * slice - 1, 'B'), 3},
      // clang-format off
      {"two-byte letters across every cut", "1\"" + [&] {
         std::string t;
         while (t.size() < 2 * slice + 7) t += cyrillic;
         return t;
       }() + "\"", 3},
      {"four-byte letters", "2" + [] {
         std::string t;
         while (t.size() < slice + 3) t += "\xF0\x9F\x93\x84";
         return t;
       }(), 2},
      // clang-format on
  };
  for (const Case& c : cases) {
    shell::AnswerSlices slices;
    // A text over one slice is kept. pass_or_keep returns '3' followed by the number under which
    // its slices are asked for.
    const std::string kept = slices.pass_or_keep(c.text);
    ASSERT_EQ(kept.substr(0, 1), "3") << c.what;
    std::string joined;
    std::size_t count = 0;
    for (;;) {
      // next returns '4' plus a slice while more follow, and '5' plus the last one. The slices
      // cover the whole encoded text, prefix included. For example, "three slices exactly" is 1 +
      // 3·kSlice − 1 = 3·kSlice bytes, so it takes three slices with no empty fourth.
      const std::string got = slices.next(kept.substr(1));
      ASSERT_TRUE(got[0] == '4' || got[0] == '5') << c.what << ": " << got.substr(0, 80);
      EXPECT_TRUE(common::is_valid_utf8(std::string_view(got).substr(1))) << c.what << " slice " << count;
      EXPECT_LE(got.size() - 1, slice) << c.what;
      joined += std::string_view(got).substr(1);
      ++count;
      if (got[0] == '5') break;
      // Stops the loop if the last slice never comes.
      ASSERT_LT(count, 100u) << c.what;
    }
    EXPECT_TRUE(joined == c.text) << c.what;
    EXPECT_EQ(count, c.slices) << c.what;
    // After the last slice the answer is forgotten, and asking again gives the '0' error naming
    // the number.
    EXPECT_EQ(slices.waiting(), 0u) << c.what;
    EXPECT_EQ(slices.next(kept.substr(1)), "0no answer waits under " + kept.substr(1)) << c.what;
  }
}

TEST(AnswerSlices, SmallAnswersPassAndUnknownNumbersAreErrors) {
  shell::AnswerSlices slices;
  // A text of exactly kSlice bytes, prefix included, passes unchanged. One byte more is kept and
  // sliced.
  const std::string fits = "2" + std::string(shell::AnswerSlices::kSlice - 1, 'x');
  EXPECT_TRUE(slices.pass_or_keep(fits) == fits);
  EXPECT_EQ(slices.pass_or_keep("1null"), "1null");
  EXPECT_EQ(slices.waiting(), 0u);

  // Two large answers get different numbers and wait side by side.
  const std::string first = slices.pass_or_keep("2" + std::string(shell::AnswerSlices::kSlice, 'y'));
  const std::string second = slices.pass_or_keep("2" + std::string(shell::AnswerSlices::kSlice, 'z'));
  EXPECT_NE(first, second);
  EXPECT_EQ(slices.waiting(), 2u);
  // Empty, non-numeric, unknown, negative, padded and overflowing numbers all give the error and
  // take nothing from the waiting answers.
  for (const char* number : {"", "x", "0", "-1", "99", "1 ", "18446744073709551616"})
    EXPECT_EQ(slices.next(number), std::string("0no answer waits under ") + number) << number;
  EXPECT_EQ(slices.waiting(), 2u);
  // Each waits on its own: taking one leaves the other whole.
  EXPECT_EQ(slices.next(second.substr(1)).substr(0, 3), "42z");
  EXPECT_EQ(slices.next(first.substr(1)).substr(0, 3), "42y");
  // clear drops every waiting answer, so their numbers give the error afterwards.
  slices.clear();
  EXPECT_EQ(slices.waiting(), 0u);
  EXPECT_EQ(slices.next(first.substr(1)).substr(0, 1), "0");
}

TEST(Permissions, ShellOperationsOfWindowMain) {
  struct Case {
    const char* name;
    bool allowed;
  };
  // Only the listed dialog, opener, event, read_file and internal_toggle_maximize operations pass.
  // Other window operations, writing or removing files, running commands and unknown names such as
  // get_app_dir are refused.
  for (const Case& c :
       {Case{"plugin:dialog|message", true}, Case{"plugin:dialog|open", true}, Case{"plugin:opener|open_url", true},
        Case{"plugin:event|emit", true}, Case{"plugin:fs|read_file", true},
        Case{"plugin:window|internal_toggle_maximize", true}, Case{"plugin:window|close", false},
        Case{"plugin:window|set_title", false}, Case{"plugin:window|set_size", false},
        Case{"plugin:fs|write_file", false}, Case{"plugin:fs|remove", false}, Case{"plugin:shell|execute", false},
        Case{"get_app_dir", false}}) {
    EXPECT_EQ(shell::facility_allowed(c.name), c.allowed) << c.name;
  }
  // rfind at position 0 tests a prefix: the refusal for this name must begin with the dotted form
  // "window.close not allowed".
  EXPECT_EQ(shell::refusal_text("plugin:window|close").rfind("window.close not allowed", 0), 0u);
  EXPECT_EQ(shell::forbidden_path_text("/etc/passwd"), "forbidden path: /etc/passwd");
}

}  // namespace

namespace answer_stream_test {

// Reads until end of file or an error. After an error it returns what arrived so far.
std::string read_all(int fd) {
  std::string out;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, std::size_t(n));
  return out;
}

// The page's process reads the whole answer, byte for byte, from a descriptor it cannot write to.
TEST(AnswerStream, CarriesTheTextWhole) {
  // The texts are a 9 MiB data URL ending in a two-byte letter, a small JSON answer, and an empty
  // text, which must give end of file at once.
  for (const std::string& text : {std::string("2data:application/pdf;base64,") + std::string(9 << 20, 'Q') + "Щ",
                                  std::string("1{\"имя\":\"Акт № 7\"}"), std::string()}) {
    auto reader = shell::stream_answer(std::make_shared<const std::string>(text));
    ASSERT_TRUE(reader) << reader.error();
    // The reader's descriptor takes no writes. MSG_NOSIGNAL keeps the failed send from raising
    // SIGPIPE.
    EXPECT_LT(::send(reader->get(), "x", 1, MSG_NOSIGNAL), 0);
    EXPECT_TRUE(read_all(reader->get()) == text) << text.size();
  }
}

// A page's process that stops reading (refused, or gone) ends the writer: it lets go of the text
// and the program goes on, no signal raised.
TEST(AnswerStream, EndsWhenTheReaderGoesAway) {
  // 32 MiB is far more than the descriptor buffers, so the writer is still busy when the reader
  // closes after 16 bytes.
  auto text = std::make_shared<const std::string>(std::string(32 << 20, 'z'));
  // The weak_ptr shows whether the writer still holds the text.
  std::weak_ptr<const std::string> held = text;
  {
    auto reader = shell::stream_answer(std::move(text));
    ASSERT_TRUE(reader) << reader.error();
    char first[16];
    ASSERT_EQ(::read(reader->get(), first, sizeof first), ssize_t(sizeof first));
  }
  // Waits up to 60 s for the writer to notice the closed reader and release the text.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!held.expired() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  EXPECT_TRUE(held.expired());
}

TEST(AnswerStream, AsciiIsJudgedOnEveryByte) {
  struct Case {
    std::string text;
    bool ascii;
  };
  // A non-ASCII byte is caught wherever it sits: first, or after 16 or 37 plain bytes. 0x7F still
  // counts as ASCII, and empty text is ASCII.
  for (const Case& c :
       {Case{"", true}, Case{"data:application/pdf;base64,AAAA", true}, Case{std::string(37, 'x') + "\x80", false},
        Case{"\xD0\xA9" + std::string(20, 'y'), false},
        Case{std::string(16, 'z') + "\xFF" + std::string(7, 'z'), false}, Case{std::string(1000, '\x7F'), true}}) {
    EXPECT_EQ(shell::is_ascii(c.text), c.ascii) << c.text.size();
  }
}

}  // namespace answer_stream_test

// The page's extension is written into a new folder only this user may enter, byte for byte, and
// nothing of it is left once removed.
TEST(ExtensionFolder, WritesAPrivateCopyAndRemovesIt) {
  // parent is unique to the process. Each write_out call creates a new folder inside it.
  const std::filesystem::path parent =
      std::filesystem::temp_directory_path() / ("quobel-extension-folder-" + std::to_string(::getpid()));
  // clang-format off
  const std::string module = std::string("\x7f" "ELF", 4) + std::string(70000, '\0') + "конец";
  // clang-format on
  {
    // Two calls with the same module must give separate folders.
    auto first = shell::ExtensionFolder::write_out(module, parent.string());
    ASSERT_TRUE(first) << first.error();
    auto second = shell::ExtensionFolder::write_out(module, parent.string());
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(first->path(), second->path());
    struct stat st {};
    ASSERT_EQ(::stat(first->path().c_str(), &st), 0);
    // Mode 0700 lets only the owner enter, read or write the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(first->path())) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    // The folder holds a single .so file whose bytes equal the module, the NULs and the UTF-8 tail
    // included.
    EXPECT_EQ(files[0].extension(), ".so");
    std::ifstream in(files[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), module);
    // remove deletes the whole folder, not just the file.
    first->remove();
    EXPECT_FALSE(std::filesystem::exists(files[0].parent_path()));
  }
  // The second went with its object.
  EXPECT_TRUE(std::filesystem::is_empty(parent));
  std::filesystem::remove_all(parent);
}
