/*
 * Checks reading an UploadIntent from JSON, either as a string naming the variant or as a map with
 * one key whose value is null. Other shapes must fail with an exact error text. Each accepted
 * input is also checked for agreement between upload_intent_name and match_upload_intent_variant.
 */
#include "core/records/upload_intent.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

TEST(UploadIntent, StringAndSingleEntryForms) {
  using records::UploadIntent;
  // When value is set, the input must succeed. Otherwise error is the exact text the failure must
  // carry.
  struct Case {
    const char* json;
    std::optional<UploadIntent> value;
    const char* error;
  } cases[] = {
      {R"("one_group")", UploadIntent::OneGroup, nullptr},
      {R"("each_file")", UploadIntent::EachFile, nullptr},
      {R"("inbox")", UploadIntent::Inbox, nullptr},
      {R"({"each_file":null})", UploadIntent::EachFile, nullptr},
      {R"("Inbox")", std::nullopt, "unknown variant `Inbox`, expected one of `one_group`, `each_file`, `inbox`"},
      {R"("")", std::nullopt, "unknown variant ``, expected one of `one_group`, `each_file`, `inbox`"},
      {R"({"each_file":1})", std::nullopt, "invalid type: integer `1`, expected unit"},
      {R"({"each_file":{}})", std::nullopt, "invalid type: map, expected unit"},
      {R"({"boxes":1})", std::nullopt, "unknown variant `boxes`, expected one of `one_group`, `each_file`, `inbox`"},
      {R"({})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"one_group":null,"inbox":null})", std::nullopt, "invalid value: map, expected map with a single key"},
      {"null", std::nullopt, "invalid type: null, expected string or map"},
      {"true", std::nullopt, "invalid type: boolean `true`, expected string or map"},
      {"0", std::nullopt, "invalid type: integer `0`, expected string or map"},
      {R"(["inbox"])", std::nullopt, "invalid type: sequence, expected string or map"},
  };
  // A map must hold exactly one key, and its value must be null: a number or an empty object fails
  // as "expected unit". Zero keys or two keys fail as "single key". Null, booleans, numbers and
  // arrays are refused outright.
  for (const auto& c : cases) {
    auto read = records::upload_intent_from_value(nlohmann::json::parse(c.json));
    if (c.value) {
      EXPECT_TRUE(read) << c.json << " " << read.error();
      if (!read) continue;
      EXPECT_EQ(*read, *c.value) << c.json;
      // Writing the variant's name and matching it again must give the same variant, so the name
      // table and the matcher cannot drift apart.
      EXPECT_EQ(*records::match_upload_intent_variant(records::upload_intent_name(*read)), *read);
    } else {
      EXPECT_FALSE(read) << c.json;
      if (!read) {
        EXPECT_EQ(read.error(), c.error) << c.json;
      }
    }
  }
}

}  // namespace
