// The access token in the secret store: its blob, its limits and the store's texts; the file
// backend that tests use in place of the Secret Service.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/recognition/auth_token.hpp"
#include "platform/secrets/secret_stores.hpp"
#include "tests/recognition/service_fixture.hpp"
#include "tests/support/temp_folder.hpp"

using namespace recognition;
using recognition_test::MemorySecretStore;

// Each UTF-16 unit is written low byte first with no terminator, and the emoji takes a surrogate
// pair; three characters therefore give eight bytes. An empty blob decodes to an empty token.
TEST(TokenBlob, IsUtf16LittleEndianWithoutTerminator) {
  EXPECT_EQ(token_to_blob("aЖ😀"), std::string("a\0\x16\x04\x3D\xD8\x00\xDE", 8));
  EXPECT_EQ(token_from_blob(std::string("a\0\x16\x04\x3D\xD8\x00\xDE", 8)), "aЖ😀");
  EXPECT_EQ(token_from_blob(""), "");
  // Three bytes cannot split into two-byte units, so decoding fails.
  EXPECT_EQ(token_from_blob(std::string("a\0b", 3)).error(), "Password cannot be UTF-8 encoded");
  // Two bytes make one unit, but it opens a surrogate pair with nothing after it, so it cannot
  // become UTF-8.
  EXPECT_EQ(token_from_blob(std::string("\x3D\xD8", 2)).error(), "Password cannot be UTF-8 encoded");
}

// On an empty store, load and clear report not found, and has_auth_token reports false.
TEST(TokenStore, TextsOfTheStore) {
  MemorySecretStore store;
  EXPECT_EQ(load_auth_token(store).error(), "No matching entry found in secure storage");
  EXPECT_FALSE(has_auth_token(store));
  EXPECT_EQ(clear_auth_token(store).error(), "No matching entry found in secure storage");

  ASSERT_TRUE(store_auth_token(store, "abc"));
  // The token's fixed target holds "abc" as UTF-16LE: six bytes.
  EXPECT_EQ(store.entries.at("scanner_token.quobel"), std::string("a\0b\0c\0", 6));
  EXPECT_EQ(load_auth_token(store), "abc");
  ASSERT_TRUE(clear_auth_token(store));
  EXPECT_FALSE(has_auth_token(store));

  // An empty entry still counts as a stored token. Presence depends on the entry existing, not on
  // what it holds.
  store.entries["scanner_token.quobel"] = "";
  EXPECT_TRUE(has_auth_token(store));
  EXPECT_EQ(load_auth_token(store), "");

  // Code 1312 reads as having no access; other named codes read as failures, and an unnamed code
  // is shown as its number.
  struct Case {
    uint32_t code;
    std::string text;
  } cases[] = {
      {1312, "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION"},
      {87, "Platform secure storage failure: Windows ERROR_INVALID_PARAMETER"},
      {1004, "Platform secure storage failure: Windows ERROR_INVALID_FLAGS"},
      {2202, "Platform secure storage failure: Windows ERROR_BAD_USERNAME"},
      {5, "Platform secure storage failure: Windows error code 5"},
  };
  // One store failure gives the same text from load, store and clear. has_auth_token turns any
  // failure into false.
  for (const auto& c : cases) {
    store.fail_with = c.code;
    EXPECT_EQ(load_auth_token(store).error(), c.text);
    EXPECT_FALSE(has_auth_token(store));
    EXPECT_EQ(store_auth_token(store, "x").error(), c.text);
    EXPECT_EQ(clear_auth_token(store).error(), c.text);
  }
}

TEST(FileSecretStore, KeepsTheRawBytesPrivately) {
  testsupport::TempDir dir;
  const auto file = dir.path() / "token.bin";
  platform::secrets::FileSecretStore store(file);
  EXPECT_EQ(load_auth_token(store).error(), "No matching entry found in secure storage");
  ASSERT_TRUE(store_auth_token(store, "секрет"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Only the owner may read and write the token file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(load_auth_token(store), "секрет");

  // An entry written by another tool with an odd number of bytes.
  testsupport::write_file(file, std::string("abc"));
  // An odd-length file fails to load and counts as no token, yet clear still removes it.
  EXPECT_EQ(load_auth_token(store).error(), "Password cannot be UTF-8 encoded");
  EXPECT_FALSE(has_auth_token(store));
  ASSERT_TRUE(clear_auth_token(store));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(clear_auth_token(store).error(), "No matching entry found in secure storage");
}

// Runs only inside the private D-Bus session with a keyring daemon that secret_service_test.sh
// starts; that script is the CTest entry for this test.
TEST(LibsecretStore, StoresReadsAndDeletesThroughTheSecretService) {
  // Skipped unless the variable marks the private session, so an ordinary run does not touch a
  // real keyring.
  if (!std::getenv("QUOBEL_SECRET_SERVICE_SESSION")) GTEST_SKIP() << "needs the private Secret Service session";
  // The clear result is ignored, because it only removes whatever an earlier run may have left,
  // and not found is expected.
  platform::secrets::LibsecretStore store;
  (void)clear_auth_token(store);
  EXPECT_EQ(load_auth_token(store).error(), "No matching entry found in secure storage");
  // The second store call in the message runs only when the assertion fails, to show its error
  // text.
  ASSERT_TRUE(store_auth_token(store, "токен-1")) << store_auth_token(store, "токен-1").error();
  EXPECT_EQ(load_auth_token(store), "токен-1");
  // Storing again replaces the earlier token and does not add a second entry.
  ASSERT_TRUE(store_auth_token(store, "токен-2"));
  EXPECT_EQ(load_auth_token(store), "токен-2");
  ASSERT_TRUE(clear_auth_token(store));
  EXPECT_EQ(load_auth_token(store).error(), "No matching entry found in secure storage");
  EXPECT_EQ(clear_auth_token(store).error(), "No matching entry found in secure storage");
}
