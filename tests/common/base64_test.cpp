/*
 * Tests base64 encoding and decoding against fixed vectors, a large input, and OpenSSL's
 * EVP_EncodeBlock as a reference, and checks that malformed texts are refused. Encoding uses the
 * standard alphabet with padding, and decoding must accept only that exact form.
 */
#include "common/base64.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>

namespace {

// The cases cover all three tail lengths (0, 1 and 2 leftover bytes) and both the + and /
// characters; each text must decode back to its bytes.
TEST(Base64, EncodesStandardPadded) {
  struct Case {
    std::string bytes;
    const char* text;
  } cases[] = {
      // clang-format off
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"}, {std::string("\0\0", 2), "AAA="},
      // clang-format on
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::base64_encode(c.bytes), c.text);
    auto back = common::base64_decode(c.text);
    EXPECT_TRUE(back) << c.text;
    if (back) {
      EXPECT_EQ(*back, c.bytes);
    }
  }
}

TEST(Base64, LongInputHasNoLineBreaksAndRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 7'000'000; ++i) bytes.push_back(static_cast<char>(i * 7));
  auto text = common::base64_encode(bytes);
  // There are four characters per started group of three bytes: for 7,000,000 bytes that is 4 *
  // 2,333,334 = 9,333,336.
  EXPECT_EQ(text.size(), 4 * ((bytes.size() + 2) / 3));
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(common::base64_decode(text), bytes);
}

// Every length through a few rounds of the wide steps and every tail, each byte value, and text
// appended after what the buffer already holds: as OpenSSL's encoder writes it.
TEST(Base64, EncodesAsOpenSslDoesAtEveryLengthAndOffset) {
  std::mt19937 random(11);
  for (std::size_t len = 0; len <= 40; ++len) {
    for (int round = 0; round < 20; ++round) {
      std::string bytes(len, '\0');
      for (auto& c : bytes) c = static_cast<char>(random());
      // EVP_EncodeBlock writes a terminating NUL, hence one byte of room past the encoded length;
      // its return value leaves the NUL out and is used to trim.
      std::string expected(4 * ((len + 2) / 3) + 1, '\0');
      const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()),
                                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(len));
      expected.resize(static_cast<std::size_t>(n));
      EXPECT_EQ(common::base64_encode(bytes), expected) << len;
      std::string appended = "data:;base64,";
      // The check below requires capacity for at least 7 more bytes past the result, matching the
      // 7 passed here.
      common::base64_append(appended, bytes, 7);
      EXPECT_EQ(appended, "data:;base64," + expected) << len;
      EXPECT_GE(appended.capacity(), appended.size() + 7);
    }
  }
}

TEST(Base64, DecodeRefusesAnythingElse) {
  // Refused: missing or misplaced padding, too much padding, a newline or space, the URL-safe
  // alphabet, and data after padding.
  for (const char* text : {"Zg", "Zg=", "Z===", "Zm9v\n", "Zm 9", "Zm-_", "Zg==Zg==", "Z=g=", "Zm=v"})
    EXPECT_FALSE(common::base64_decode(text)) << text;
}

}  // namespace
