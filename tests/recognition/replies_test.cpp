// Reading the service's replies: the common rules (white space, unknown keys, repeated keys,
// required keys, types, the positional form) and the records' own fields.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/recognition/reply_records.hpp"
#include "core/records/recognition_json.hpp"

using namespace recognition;

namespace {
// Both token counts are present. A usage with prompt_tokens alone is refused below, so both counts
// are required.
const char* kUsage = R"("usage":{"prompt_tokens":1,"completion_tokens":2})";
// Wraps the given llm_response fields in a success reply whose scan_request_id is the largest
// uint64 and whose balance is negative; both must read.
std::string success_with(const std::string& llm) {
  return R"({"ok":true,"scan_request_id":18446744073709551615,"balance":-3,"llm_response":{)" + llm + "}}";
}
}  // namespace

// Accepted: white space around the body, unknown keys at any depth, nulls for the optional fields,
// and the positional array form with five entries. Refused: trailing text, a byte-order mark, a
// repeated key, 1.0 or -1 where an unsigned integer is due, a balance of 2147483648 (one past the
// int32 maximum), an error reply, a four-entry array, and empty or non-JSON bodies.
TEST(ProxySuccessReply, ReadsOrRefuses) {
  struct Case {
    std::string body;
    bool reads;
  } cases[] = {
      {success_with(R"("success":true,"metadata":{"a":1},)" + std::string(kUsage)), true},
      {" \r\n\t" + success_with(R"("success":false)") + " \n", true},
      {success_with(R"("success":false,"extra":[1,{"x":null}])"), true},
      {success_with(R"("success":true,"usage":null,"metadata":null,"raw_response":null,"error":null)"), true},
      {R"([true,1,null,5,[true,null,null,null,null]])", true},
      {success_with(R"("success":true)") + "x", false},
      {"\xEF\xBB\xBF" + success_with(R"("success":true)"), false},
      {success_with(R"("success":true,"usage":{"prompt_tokens":1})"), false},
      {success_with(R"("success":true,"success":true)"), false},
      {R"({"ok":true,"ok":true,"scan_request_id":1,"balance":1,"llm_response":{"success":true}})", false},
      {R"({"ok":true,"scan_request_id":1.0,"balance":1,"llm_response":{"success":true}})", false},
      {R"({"ok":true,"scan_request_id":-1,"balance":1,"llm_response":{"success":true}})", false},
      {R"({"ok":true,"scan_request_id":1,"balance":2147483648,"llm_response":{"success":true}})", false},
      {R"({"ok":false,"error":{"code":"x","message":"y"}})", false},
      {R"([true,1,null,5])", false},
      {"", false},
      {"<html></html>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy_success_response_from_json(c.body).has_value(), c.reads) << c.body;
}

// Inside metadata, a repeated key does not cause a refusal. The metadata is kept as a value with
// the later entry, so the record reader sees "12" rather than 125.
TEST(ProxySuccessReply, KeepsMetadataAsAValueWithTheLastOfRepeatedKeys) {
  auto reply = proxy_success_response_from_json(success_with(
      R"("success":true,"metadata":{"document_number":125,"document_number":"12"},"raw_response":"r","error":"e")"));
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_TRUE(reply->llm_response.metadata);
  auto value = metadata_value(*reply->llm_response.metadata);
  ASSERT_TRUE(value);
  auto metadata = records::document_metadata_from_value(*value);
  ASSERT_TRUE(metadata) << metadata.error();
  EXPECT_EQ(metadata->document_number, "12");
  EXPECT_EQ(reply->llm_response.raw_response, "r");
  EXPECT_EQ(reply->llm_response.error, "e");
  // 18446744073709551615 is the largest uint64, so the id must come through without narrowing.
  EXPECT_EQ(reply->scan_request_id, 18446744073709551615ULL);
  EXPECT_EQ(reply->balance, -3);
}

// error may be missing or null. When it is present it needs both code and message, with no
// repeated key. The ok key itself is required.
TEST(ErrorReply, ReadsOrRefuses) {
  struct Case {
    std::string body;
    bool reads;
    bool has_error;
  } cases[] = {
      {R"({"ok":false,"error":{"code":"no_balance","message":"m"},"balance":0,"purchase_url":null})", true, true},
      {R"({"ok":false})", true, false},
      {R"({"ok":false,"error":null})", true, false},
      {R"([false,["c","m"],null,"u"])", true, true},
      {R"({"ok":false,"error":{"code":"rate_limited"}})", false, false},
      {R"({"ok":false,"error":{"code":"a","message":"b","code":"c"}})", false, false},
      {R"({"error":{"code":"a","message":"b"}})", false, false},
      {"<html>500</html>", false, false},
  };
  for (const auto& c : cases) {
    auto reply = error_response_from_json(c.body);
    EXPECT_EQ(reply.has_value(), c.reads) << c.body;
    if (reply) {
      EXPECT_EQ(reply->error.has_value(), c.has_error) << c.body;
    }
  }
}

// A balance reply reads whatever ok says, but the balance must be an integer in int32 range, given
// once and not as a string.
TEST(BalanceReply, ReadsOrRefuses) {
  struct Case {
    std::string body;
    std::optional<int32_t> balance;
  } cases[] = {
      {R"({"ok":false,"balance":12})", 12},
      {R"({"ok":true,"balance":-3,"note":"x"})", -3},
      {R"([true,7])", 7},
      {R"({"ok":true,"balance":2147483648})", std::nullopt},
      {R"({"ok":true})", std::nullopt},
      {R"({"ok":true,"balance":1.5})", std::nullopt},
      {R"({"ok":true,"balance":"12"})", std::nullopt},
      {R"({"ok":true,"balance":1,"balance":2})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto reply = balance_response_from_json(c.body);
    EXPECT_EQ(reply.has_value(), c.balance.has_value()) << c.body;
    if (reply && c.balance) {
      EXPECT_EQ(reply->balance, *c.balance);
    }
  }
}

// 100000 nested arrays inside metadata must give a refusal; a reader that recursed per level could
// run out of stack before answering.
TEST(Replies, DeepNestingIsRefusedWithoutRecursion) {
  std::string deep =
      success_with(R"("success":true,"metadata":)" + std::string(100000, '[') + std::string(100000, ']'));
  EXPECT_FALSE(proxy_success_response_from_json(deep));
}
