// The workplace code: derived from the disk serial, cached byte-exact in the settings file, the
// marker "error" on failure, retried by the next read; one derivation thread at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <system_error>
#include <thread>

#include "core/recognition/workplace_code.hpp"
#include "platform/folders/machine_folders.hpp"
#include "tests/support/temp_folder.hpp"

using namespace recognition;

// Surrounding whitespace and everything from the first NUL byte on are cut before the code is
// derived. So "  abc\n" and "abc" followed by a NUL and junk give the same code as "abc". A serial
// that is empty after this, including one that starts with NUL, gives no code.
TEST(WorkplaceCode, FromSerial) {
  EXPECT_EQ(workplace_code_from_serial("abc"), "9001-5098-3CD2-4FB0");
  EXPECT_EQ(workplace_code_from_serial("  abc\n"), "9001-5098-3CD2-4FB0");
  EXPECT_EQ(workplace_code_from_serial(std::string("abc\0garbage", 11)), "9001-5098-3CD2-4FB0");
  EXPECT_EQ(workplace_code_from_serial(" \t "), std::nullopt);
  EXPECT_EQ(workplace_code_from_serial(std::string("\0abc", 4)), std::nullopt);
  EXPECT_TRUE(workplace_code_from_serial("\xFF"));  // replaced, not refused
}

// The writer emits a two-space-indented object with the single key. The reader accepts an object
// or a one-element array, and treats a missing key or null as no code. It refuses a repeated key,
// a non-string value, a longer array, empty text and a cut-off object.
TEST(WorkplaceSettings, ReadAndWritten) {
  EXPECT_EQ(system_settings_text({"9001-5098-3CD2-4FB0"}), "{\n  \"workplace_code\": \"9001-5098-3CD2-4FB0\"\n}");
  struct Case {
    std::string text;
    bool reads;
    std::optional<std::string> code;
  } cases[] = {
      {"{\"workplace_code\": \"A\"}", true, "A"},
      {"{\"other\":1,\"workplace_code\":null}", true, std::nullopt},
      {"{}", true, std::nullopt},
      {"[\"B\"]", true, "B"},
      {"{\"workplace_code\":\"A\",\"workplace_code\":\"B\"}", false, std::nullopt},
      {"{\"workplace_code\":5}", false, std::nullopt},
      {"[\"A\",\"B\"]", false, std::nullopt},
      {"", false, std::nullopt},
      {"{", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_system_settings(c.text);
    EXPECT_EQ(parsed.has_value(), c.reads) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->workplace_code, c.code) << c.text;
    }
  }
}

// The fixture puts the settings file under a fresh temporary folder. It counts serial queries so
// tests can prove the cache was used. The count is atomic because the serial lambda may run on a
// derivation thread while the test reads it.
class Workplace : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir.path() / "cfg" / "quobel" / "settings.json"; }
  // Both lambdas capture this, so a change to serial after construction is seen by later
  // derivations. The fixture must outlive every WorkplaceCodes built from it.
  MachineFacts facts() {
    return MachineFacts{[this]() -> common::Result<std::filesystem::path> { return file(); },
                        [this]() -> std::optional<std::string> {
                          ++serial_queries;
                          return serial;
                        }};
  }
  std::string content() const { return testsupport::read_file(file()); }

  testsupport::TempDir dir;
  std::optional<std::string> serial = std::string("abc");
  std::atomic<int> serial_queries{0};
};

// read only returns a stored code and starts a background derivation when none is stored, and
// wait_idle lets the file be checked. Once the code is cached, get_or_create returns it without
// asking for the serial, so the changed serial has no effect and the count stays at one.
TEST_F(Workplace, DerivedOnceAndCachedByteExact) {
  WorkplaceCodes codes(facts());
  EXPECT_EQ(codes.read(), std::nullopt);  // the first read starts the derivation and does not wait
  codes.wait_idle();
  EXPECT_EQ(content(), "{\n  \"workplace_code\": \"9001-5098-3CD2-4FB0\"\n}");
  EXPECT_EQ(codes.read(), "9001-5098-3CD2-4FB0");
  serial = "another disk";
  EXPECT_EQ(*codes.get_or_create(), std::optional<std::string>("9001-5098-3CD2-4FB0"));
  EXPECT_EQ(serial_queries.load(), 1);
}

// get_or_create derives in the calling thread. With no serial it writes the marker "error" and
// reports no code instead of failing. A later read treats the marker like a missing code and
// starts a fresh derivation, which succeeds once the serial is back.
TEST_F(Workplace, NoSerialStoresTheMarkerAndTheNextReadTriesAgain) {
  serial.reset();
  WorkplaceCodes codes(facts());
  EXPECT_EQ(*codes.get_or_create(), std::optional<std::string>());
  EXPECT_EQ(content(), "{\n  \"workplace_code\": \"error\"\n}");
  serial = "abc";
  EXPECT_EQ(codes.read(), std::nullopt);
  codes.wait_idle();
  EXPECT_EQ(codes.read(), "9001-5098-3CD2-4FB0");
}

TEST_F(Workplace, UnusableFilesAreReplaced) {
  // Each stored text lacks a usable code (missing, null, empty, not JSON, blank). So the first
  // read starts a derivation that overwrites the file.
  for (std::string stored : {"{}", "{\"workplace_code\": null}", "{\"workplace_code\": \"\"}", "not json", "   "}) {
    testsupport::write_file(file(), stored);
    WorkplaceCodes codes(facts());
    EXPECT_EQ(codes.read(), std::nullopt) << stored;
    codes.wait_idle();
    EXPECT_EQ(codes.read(), "9001-5098-3CD2-4FB0") << stored;
  }
}

// A folder lookup failure comes back as error text from get_or_create, while read swallows it as
// no code. wait_idle lets any derivation started by that read end before the next step.
TEST_F(Workplace, FailuresOfTheFolderAndTheFile) {
  WorkplaceCodes no_folder(MachineFacts{
      []() -> common::Result<std::filesystem::path> { return common::fail(std::string(kSettingsFolderMissing)); },
      [] { return std::optional<std::string>("abc"); }});
  EXPECT_EQ(no_folder.get_or_create().error(), "Windows settings directory not found");
  EXPECT_EQ(no_folder.read(), std::nullopt);
  no_folder.wait_idle();

  // The settings folder's place is taken by a file.
  testsupport::write_file(dir.path() / "cfg" / "quobel", "x");
  WorkplaceCodes blocked(facts());
  auto result = blocked.get_or_create();
  ASSERT_FALSE(result);
  // Creating the folder fails because a file holds its name, and the filesystem error gets the
  // shown prefix.
  EXPECT_EQ(result.error().rfind("Settings directory error: ", 0), 0u) << result.error();
}

// The second constructor argument replaces thread creation, so the test holds the thread body and
// runs it by hand. Two reads and an explicit start_thread together start only one body, because
// the running flag set by the first start blocks the others.
TEST_F(Workplace, OneThreadAtATime) {
  std::vector<std::function<void()>> started;
  WorkplaceCodes codes(facts(), [&](std::function<void()> body) { started.push_back(std::move(body)); });
  EXPECT_EQ(codes.read(), std::nullopt);
  EXPECT_EQ(codes.read(), std::nullopt);
  codes.start_thread();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(codes.running());
  started[0]();  // the thread runs its one attempt and clears the flag
  EXPECT_FALSE(codes.running());
  EXPECT_EQ(codes.read(), "9001-5098-3CD2-4FB0");
  EXPECT_EQ(started.size(), 1u);
}

// When the starter throws, the running flag is cleared and read returns no code instead of passing
// the exception on. That lets the next read try to start again.
TEST_F(Workplace, AThreadThatCannotStartLeavesNoCodeAndNoStuckFlag) {
  int attempts = 0;
  WorkplaceCodes codes(facts(), [&](std::function<void()>) {
    ++attempts;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  EXPECT_EQ(codes.read(), std::nullopt);
  EXPECT_FALSE(codes.running());
  EXPECT_EQ(codes.read(), std::nullopt);
  EXPECT_EQ(attempts, 2);  // a later read tries again
}

// The settings folder comes from XDG_CONFIG_HOME when set, else from HOME/.config. The disk serial
// is read from QUOBEL_DISK_SERIAL without trimming, and an empty value counts as none.
TEST(MachineFolders, SettingsFolderAndSerialStandIns) {
  ::setenv("XDG_CONFIG_HOME", "/tmp/cfg-test", 1);
  EXPECT_EQ(platform::folders::roaming_settings_dir(), std::filesystem::path("/tmp/cfg-test"));
  ::unsetenv("XDG_CONFIG_HOME");
  // The fallback can be compared only where HOME exists.
  const char* home = std::getenv("HOME");
  if (home) {
    EXPECT_EQ(platform::folders::roaming_settings_dir(), std::filesystem::path(home) / ".config");
  }

  ::setenv("QUOBEL_DISK_SERIAL", " abc ", 1);
  EXPECT_EQ(platform::folders::first_disk_serial(), " abc ");
  ::setenv("QUOBEL_DISK_SERIAL", "", 1);
  EXPECT_EQ(platform::folders::first_disk_serial(), std::nullopt);
  ::unsetenv("QUOBEL_DISK_SERIAL");
}
