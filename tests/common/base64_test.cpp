#include "common/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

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
  EXPECT_EQ(text.size(), 4 * ((bytes.size() + 2) / 3));
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(common::base64_decode(text), bytes);
}

TEST(Base64, DecodeRefusesAnythingElse) {
  for (const char* text : {"Zg", "Zg=", "Z===", "Zm9v\n", "Zm 9", "Zm-_", "Zg==Zg==", "Z=g=", "Zm=v"})
    EXPECT_FALSE(common::base64_decode(text)) << text;
}

}  // namespace
