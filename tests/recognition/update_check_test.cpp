// The update check: version numbers, the reply body's text, and the site's failures.
#include <gtest/gtest.h>

#include "core/recognition/update_check.hpp"
#include "tests/recognition/service_fixture.hpp"

using namespace recognition;
using recognition_test::ServiceTest;

TEST(VersionNumbers, ParsedAndCompared) {
  struct Case {
    std::string latest;
    std::optional<bool> newer;  // none: not a version
  } cases[] = {
      {"1.0.19\n", true},   {"1.0.18", false},  {"1.0.18.0", false}, {"1.0", false},     {"1.1", true},
      {"2", true},          {"1.0.018", false}, {"1.0.9", false},    {"v1.0.19", {}},    {"1.0.19-beta", {}},
      {"1..2", {}},         {"1.0.", {}},       {"+1.0.19", {}},     {"4294967296", {}}, {"", {}},
      {"4294967295", true}, {" 1.0.19 ", true}, {"1. 0", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_version_parts(c.latest).has_value(), c.newer.has_value()) << c.latest;
    EXPECT_EQ(is_newer_version("1.0.18", c.latest), c.newer.value_or(false)) << c.latest;
  }
  EXPECT_EQ(parse_version_parts("1.0.018"), (std::vector<uint32_t>{1, 0, 18}));
}

TEST(VersionBody, DecodedByCharsetAndByteOrderMark) {
  EXPECT_EQ(decode_body_text("1.0.19", ""), "1.0.19");
  // clang-format off
  EXPECT_EQ(decode_body_text("\xEF\xBB\xBF" "1.1", "text/plain; charset=windows-1251"), "1.1");
  EXPECT_EQ(decode_body_text(std::string("\xFF\xFE" "2\0.\0" "1\0", 8), ""), "2.1");
  EXPECT_EQ(decode_body_text(std::string("\xFE\xFF\0" "3", 4), ""), "3");
  // clang-format on
  EXPECT_EQ(decode_body_text("\xC2", "text/plain"), "\xEF\xBF\xBD");
  EXPECT_EQ(decode_body_text("\xC0", "text/plain; charset=\"windows-1251\""), "А");
}

using UpdateCheck = ServiceTest;

// Each case resets the mock site, queues one reply on the version path and runs the check. A
// status below 400 makes the check succeed. A body that does not parse as a version (HTML, empty)
// leaves latest_version empty. update_available is set only when the body parses newer than the
// current 1.0.18.
TEST_F(UpdateCheck, AnswersForTheSitesReplies) {
  struct Case {
    mock::Answer answer;
    std::optional<std::string> latest;
    bool available;
  } cases[] = {
      {mock::json_answer(200, "1.0.19\n"), "1.0.19", true},
      {mock::json_answer(200, "1.0.18"), "1.0.18", false},
      {mock::json_answer(200, "1.0.9"), "1.0.9", false},
      {mock::json_answer(200, "<html><body>1.0.19</body></html>"), std::nullopt, false},
      {mock::json_answer(200, ""), std::nullopt, false},
      {mock::json_answer(302, "3.0"), "3.0", true},  // a status below 400 is read as a reply
  };
  for (auto& c : cases) {
    // Every reply is given a plain-text content type, so decoding goes by the body bytes alone.
    c.answer.content_type = "text/plain";
    // reset clears both queued replies and recorded requests, so the count below covers only this
    // case.
    service.reset();
    service.enqueue(mock::kVersionPath, c.answer);
    auto result = run_update_check(client, settings);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->current_version, "1.0.18");
    EXPECT_EQ(result->latest_version, c.latest) << c.answer.body;
    EXPECT_EQ(result->update_available, c.available) << c.answer.body;
    EXPECT_EQ(result->download_url, "https://example.test/download/zt-scan/");
    // A single recorded request holds for the 302 case too, so no redirect is followed.
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].method, "GET");
    EXPECT_EQ(service.requests()[0].query, "product_id=13327");
  }
}

// Each failure is an error result naming the status or cause, with the URL in parentheses. The
// fixture is shared, so each step queues its own reply before running.
TEST_F(UpdateCheck, FailuresFailTheCommand) {
  service.enqueue(mock::kVersionPath, mock::json_answer(404, "missing"));
  auto result = run_update_check(client, settings);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "HTTP status client error (404 Not Found) for url (" + settings.version_check_url + ")");

  service.enqueue(mock::kVersionPath, mock::json_answer(500, "1.0.19"));
  EXPECT_EQ(run_update_check(client, settings).error(),
            "HTTP status server error (500 Internal Server Error) for url (" + settings.version_check_url + ")");

  mock::Answer slow = mock::json_answer(200, "1.0.19");
  slow.delay_ms = 5000;  // past the shortened limit of the fixture
  service.enqueue(mock::kVersionPath, slow);
  result = run_update_check(client, settings);
  ASSERT_FALSE(result);
  // Only the prefix is compared, which pins the cause and the start of the URL wrapper.
  EXPECT_EQ(result.error().rfind("operation timed out for url (", 0), 0u) << result.error();

  // Port 1 on the loopback address accepts no connection here, so the check fails while sending
  // rather than on a status.
  settings.version_check_url = "http://127.0.0.1:1/checkversion";
  result = run_update_check(client, settings);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("error sending request for url (http://127.0.0.1:1/checkversion)", 0), 0u)
      << result.error();
}
