// Large answers reach the page whole and byte for byte: through the page's extension where it
// is loaded, in slices where it is not; several at once and beside small ones. A file the page
// asks for as bytes arrives as its bytes through the extension, and as the command's answer
// wherever it cannot.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/dispatch.hpp"
#include "platform/shell/shell.hpp"
#include "tests/support/main_loop.hpp"
#include "tests/support/xvfb.hpp"

namespace {

namespace fs = std::filesystem;

// Appends whole copies of unit until the result holds at least bytes, so a unit is never split and
// multi-byte characters stay whole. The result can run past bytes by up to one unit less a byte:
// unit "ab" with bytes 5 gives "ababab", six bytes.
std::string repeat_to(std::string_view unit, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += unit;
  return out;
}

// One answer the page asks for. what names the case in failure messages, json goes back verbatim
// through the "case" command, and large marks the answers expected to go through the extension;
// the first test counts those against answers_handed_over.
struct Case {
  const char* what;
  std::string json;  // the command's answer
  bool large;
};

std::vector<Case> cases() {
  // Sizes are tied to the slice length, so every large case needs more than one slice (from just
  // over one to three), while the last case stays well under one.
  const std::size_t slice = shell::AnswerSlices::kSlice;
  return {
      {"a PDF's data URL", "\"data:application/pdf;base64," + repeat_to("JVBERi0xLjcK+/09azAZ", 3 * slice) + "\"",
       true},
      {"a JSON object with Russian text",
       "{\"name\":\"Ведомость № 7 — «ёлка»\",\"rows\":[" + repeat_to("{\"тип\":\"Акт\",\"объём\":12.5},", 2 * slice) +
           "null]}",
       true},
      {"a string with escapes", "\"" + repeat_to("строка\\nс \\\"кавычками\\\"\\t\\\\", slice + slice / 2) + "\"",
       true},
      {"a plain string of Russian text", "\"\xEF\xBB\xBF" + repeat_to("Щи да каша — пища наша. ", 2 * slice) + "\"",
       true},
      {"four-byte characters just over a slice", "\"" + repeat_to("\xF0\x9F\x93\x84", slice + 8) + "\"", true},
      {"a small object", "{\"папка\":\"/tmp/Проект\",\"n\":1}", false},
  };
}

// The parameter chooses the route. True runs the page's process with its extension. False empties
// the extension folder setting, so answers must cross in slices.
class LargeAnswers : public ::testing::TestWithParam<bool> {
 protected:
  // One private X server is shared by both tests and both parameters. Each test asks
  // ensure_display again and hands a missing display to QUOBEL_NO_WINDOW.
  static inline testsupport::Xvfb xvfb;

  // Large answers through a loaded machine take their time.
  template <class Pred>
  static bool pump_until(Pred done) {
    return testsupport::pump_until(done, std::chrono::seconds(120));
  }

  // Runs body in the page and spins the main loop until the callback fills slot. The answer only
  // comes back through that loop, so the wait must pump rather than sleep. A timeout gives a
  // failed result instead of blocking.
  static common::Result<std::string> eval(shell::Shell& window, std::string body) {
    std::optional<common::Result<std::string>> slot;
    window.evaluate(std::move(body), [&](common::Result<std::string> r) { slot = std::move(r); });
    if (!pump_until([&] { return slot.has_value(); })) return common::fail("timed out");
    return *slot;
  }
};

TEST_P(LargeAnswers, ArriveByteForByte) {
  const bool extension = GetParam();
  if (!xvfb.ensure_display()) QUOBEL_NO_WINDOW("no X server");
  // Each run gets its own folder, named by process id. The XDG variables point the view's data and
  // cache into it, so the run keeps out of the user's folders and can remove everything at the
  // end.
  const fs::path home = fs::temp_directory_path() / ("quobel-large-answers-" + std::to_string(getpid()));
  fs::create_directories(home);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);

  shell::Config config;
  config.product_name = "test";
  config.version = "1.0.0";
  // The identifier differs between the two parameters, so the two runs keep apart whatever the
  // view stores under it.
  config.identifier = std::string("ru.veltrana.scan.large-answers-") + (extension ? "extension" : "slices");
  static constexpr std::string_view kPage = "<!doctype html><html><body></body></html>";
  config.assets = shell::AssetTable({{"/index.html", kPage}});
  // No folder at all: the page's process runs without the extension.
  if (!extension) config.web_extensions = "";
  auto created = shell::Shell::create(std::move(config));
  if (!created) QUOBEL_NO_WINDOW(created.error());
  auto& window = **created;

  // The invoke handler holds table by reference, so the window must be reset before table goes out
  // of scope, as the end of the test does.
  const auto table = cases();
  // Every call carries {i}. "case" answers with the i-th JSON from a worker thread. "compare"
  // parses both the page's received value v and the original text, compares them as JSON values,
  // and answers "true" or "false". Any other name fails.
  window.set_invoke_handler([&table](std::string_view name, std::string_view args, shell::ReplyFn reply) {
    const auto parsed = nlohmann::json::parse(args);
    const Case& c = table.at(parsed.at("i").get<std::size_t>());
    if (name == "case") {
      // From a worker, as the program's commands answer.
      std::thread([reply, text = c.json] { reply(text); }).detach();
    } else if (name == "compare") {
      reply(std::string(parsed.at("v") == nlohmann::json::parse(c.json) ? "true" : "false"));
    } else {
      reply(common::fail("unknown"));
    }
  });
  // Calls made before window.__quobel exists cannot reach the shell, so the test polls until it
  // appears.
  window.open();
  ASSERT_TRUE(pump_until([&] { return eval(window, "return !!window.__quobel").value_or("") == "true"; }));

  // All six requests go out at once through Promise.all, so large and small answers are in flight
  // together. Only then is each received value sent back for comparison, in order, giving an array
  // of six booleans.
  auto r = eval(window, "const n = " + std::to_string(table.size()) + R"(;
    const got = await Promise.all([...Array(n).keys()].map((i) => __quobel.invoke('case', {i})));
    const same = [];
    for (let i = 0; i < n; i++) same.push(await __quobel.invoke('compare', {i, v: got[i]}));
    return same;)");
  ASSERT_TRUE(r) << r.error();
  const auto same = nlohmann::json::parse(*r);
  // Counts the cases marked large; five of the six are.
  std::size_t large = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(same.at(i), true) << table[i].what;
    large += table[i].large ? 1 : 0;
  }
  // With the extension, each large answer is handed over and small ones are not, so the count is
  // five. Without the extension nothing is handed over, so the count is zero.
  EXPECT_EQ(window.answers_handed_over(), extension ? large : 0);

  // The window is reset first, so its processes stop using the folder. The error_code overload of
  // remove_all keeps a failed removal from throwing.
  created->reset();
  std::error_code ec;
  fs::remove_all(home, ec);
}

// FNV-1a over the bytes, as the page computes it below.
std::uint32_t fnv(std::string_view bytes) {
  // Each byte is XORed in and the product wraps modulo 2^32 through unsigned arithmetic. This
  // matches the page's Math.imul followed by >>> 0, so both sides compute the same value.
  std::uint32_t h = 2166136261u;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  return h;
}

TEST_P(LargeAnswers, FilesArriveAsTheirBytesOrAsTheCommandsAnswer) {
  const bool extension = GetParam();
  if (!xvfb.ensure_display()) QUOBEL_NO_WINDOW("no X server");
  const fs::path home = fs::temp_directory_path() / ("quobel-file-answers-" + std::to_string(getpid()));
  fs::create_directories(home);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);

  // Three slices and five bytes of varying binary content, NULs among them. The first nine bytes
  // are then replaced with a PDF header line.
  std::string large(3 * shell::AnswerSlices::kSlice + 5, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = char((i * 167 + i / 4099) & 0xff);
  large.replace(0, 9, "%PDF-1.7\n");
  // Exactly one slice long. The table expects it to come back as the command's answer even where
  // the extension is loaded.
  const std::string small(shell::AnswerSlices::kSlice, 'x');
  // told of 0 means the file's own length is reported. offered false makes the file handler
  // decline. as_bytes marks the one case expected to arrive as bytes, and only where the extension
  // runs.
  struct FileCase {
    const char* what;
    std::string bytes;       // the file's
    std::uint64_t told = 0;  // the length the handler gives; 0: the file's own
    bool offered = true;     // else the handler gives no file
    bool as_bytes = false;   // arrives as bytes where the extension is loaded
  };
  // The last case writes half of large but reports the full length, so the told length cannot be
  // read from the file. That call is expected to fall back to the command's answer.
  const std::vector<FileCase> table = {
      {"a file over a slice", large, 0, true, true},
      {"a file of a slice, whose text is no larger than the bytes", small},
      {"a call the handler gives no file for", large, 0, false},
      {"a file cut short since it was opened", large.substr(0, large.size() / 2), large.size()},
  };
  // Each case's bytes go to file-i in the test folder before the window starts. Binary mode keeps
  // NULs and every byte unchanged.
  std::vector<fs::path> paths;
  for (std::size_t i = 0; i < table.size(); ++i) {
    paths.push_back(home / ("file-" + std::to_string(i)));
    std::ofstream(paths.back(), std::ios::binary) << table[i].bytes;
  }

  shell::Config config;
  config.product_name = "test";
  config.version = "1.0.0";
  config.identifier = std::string("ru.veltrana.scan.file-answers-") + (extension ? "extension" : "slices");
  static constexpr std::string_view kPage = "<!doctype html><html><body></body></html>";
  config.assets = shell::AssetTable({{"/index.html", kPage}});
  if (!extension) config.web_extensions = "";
  auto created = shell::Shell::create(std::move(config));
  if (!created) QUOBEL_NO_WINDOW(created.error());
  auto& window = **created;
  // The ordinary answer is a JSON string naming the command and i, so each result shows which
  // route it took.
  window.set_invoke_handler([](std::string_view name, std::string_view args, shell::ReplyFn reply) {
    reply(std::string("\"the command's answer to ") + std::string(name) + " " +
          std::to_string(nlohmann::json::parse(args).at("i").get<int>()) + "\"");
  });
  // Gives a file only for "file" calls whose case is offered, opening it read-only with
  // close-on-exec; OwnedFd takes over the descriptor. Any other name, or a failed open, returns
  // nullopt. The handler captures table and paths by reference, so they must outlive the window.
  window.set_file_answer_handler([&](std::string_view name, std::string_view args) -> std::optional<shell::FileAnswer> {
    const std::size_t i = nlohmann::json::parse(args).at("i").get<std::size_t>();
    if (name != "file" || !table.at(i).offered) return std::nullopt;
    const int fd = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const std::uint64_t told = table[i].told ? table[i].told : table[i].bytes.size();
    return shell::FileAnswer{shell::OwnedFd(fd), told, "application/pdf"};
  });
  window.open();
  ASSERT_TRUE(pump_until([&] { return eval(window, "return !!window.__quobel").value_or("") == "true"; }));

  // Four calls with {file: true} go out together, then one call without the option. The page
  // reduces each byte answer to its mime, length and hash, so the large buffer is not sent back as
  // text.
  auto r = eval(window, "const n = " + std::to_string(table.size()) + R"(;
    const fnv = (bytes) => { let h = 2166136261; for (const b of bytes) h = Math.imul(h ^ b, 16777619) >>> 0; return h; };
    const got = await Promise.all([...Array(n).keys()].map((i) => __quobel.invoke('file', {i}, {file: true})));
    // Asked without the option, a call gets the command's answer whatever its size.
    got.push(await __quobel.invoke('file', {i: 0}));
    return got.map((a) => typeof a === 'string' ? a : {mime: a.mime, length: a.bytes.length, fnv: fnv(a.bytes)});)");
  ASSERT_TRUE(r) << r.error();
  const auto got = nlohmann::json::parse(*r);
  // One result per case, plus the final call made without the option.
  ASSERT_EQ(got.size(), table.size() + 1);
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const FileCase& c = table[i];
    // Only the first case arrives as bytes, and only with the extension. Every other case, and
    // every case without the extension, must equal the command's answer.
    if (extension && c.as_bytes) {
      ++bytes;
      EXPECT_EQ(got[i],
                nlohmann::json({{"mime", "application/pdf"}, {"length", c.bytes.size()}, {"fnv", fnv(c.bytes)}}))
          << c.what;
    } else {
      EXPECT_EQ(got[i], "the command's answer to file " + std::to_string(i)) << c.what;
    }
  }
  EXPECT_EQ(got.back(), "the command's answer to file 0");
  // files_handed_over must match the byte answers seen: one with the extension, none without.
  EXPECT_EQ(window.files_handed_over(), bytes);

  created->reset();
  std::error_code ec;
  fs::remove_all(home, ec);
}

// ::testing::Bool runs each test once with false and once with true. The name generator labels the
// two routes readably.
INSTANTIATE_TEST_SUITE_P(ExtensionOrSlices, LargeAnswers, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ThroughTheExtension" : "InSlicesWithoutIt"; });

}  // namespace
