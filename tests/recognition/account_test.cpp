// The balance exchange and the two account commands that talk to the service.
#include <gtest/gtest.h>

#include "core/recognition/account.hpp"
#include "core/recognition/balance.hpp"
#include "tests/recognition/service_fixture.hpp"

using namespace recognition;
using recognition_test::ServiceTest;

using Balance = ServiceTest;

// Each case starts from an empty mock, queues one reply on the balance path and checks both the
// outcome and the one request it caused. The expectations show that a balance field is taken even
// when ok is false, and that negatives pass through. 2147483648, one past the int32 maximum, is
// refused with the fixed text, as is a missing balance. A gateway error surfaces its own message,
// while any other failing status or non-JSON body falls back to the fixed text.
TEST_F(Balance, RepliesBecomeTheBalanceOrTheirTexts) {
  struct Case {
    mock::Answer answer;
    std::optional<int32_t> balance;
    std::string text;
  } cases[] = {
      {mock::json_answer(200, R"({"ok":false,"balance":12})"), 12, ""},
      {mock::json_answer(200, R"({"ok":true,"balance":-3})"), -3, ""},
      {mock::json_answer(200, R"({"ok":true,"balance":2147483648})"), std::nullopt,
       "Не удалось получить остаток сканов"},
      {mock::json_answer(200, R"({"ok":true})"), std::nullopt, "Не удалось получить остаток сканов"},
      {mock::gateway_error(402, "no_balance", "Сканы закончились"), std::nullopt, "Сканы закончились"},
      {mock::gateway_error(401, "bad_token", "Неверный токен"), std::nullopt, "Неверный токен"},
      {mock::json_answer(401, R"({"ok":false})"), std::nullopt, "Не удалось получить остаток сканов"},
      {mock::json_answer(500, "<html>oops</html>"), std::nullopt, "Не удалось получить остаток сканов"},
  };
  for (auto& c : cases) {
    // Clearing both the queue and the request log here is what lets the count below be exactly one
    // for every case, not a running total.
    service.reset();
    service.enqueue(mock::kBalancePath, c.answer);
    auto balance = fetch_scan_balance(client, settings, "tok");
    if (c.balance) {
      ASSERT_TRUE(balance) << balance.error();
      EXPECT_EQ(*balance, *c.balance);
    } else {
      ASSERT_FALSE(balance) << c.answer.body;
      EXPECT_EQ(balance.error(), c.text) << c.answer.body;
    }
    // Success or failure alike, each call must send a single GET to the balance path, with the
    // bearer header built from the token argument.
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].method, "GET");
    EXPECT_EQ(service.requests()[0].path, "/api/balance");
    EXPECT_EQ(service.requests()[0].header("Authorization"), "Bearer tok");
  }
}

// The two timing failures must give different texts. Headers held back 5000 ms report the service
// as unreachable, so the client's wait for headers has to end before 5000 ms. A body that stops
// after 5 bytes, once headers have arrived, reports the reply as unreadable.
TEST_F(Balance, TheTimeLimitTellsLateHeadersFromAStalledBody) {
  mock::Answer late = mock::balance_answer(5);
  late.delay_ms = 5000;
  service.enqueue(mock::kBalancePath, late);
  auto balance = fetch_scan_balance(client, settings, "tok");
  ASSERT_FALSE(balance);
  EXPECT_EQ(balance.error(), kBalanceUnreachable);

  mock::Answer stalled = mock::balance_answer(5);
  stalled.stall_after = 5;
  // Reset before queueing, so the stalled answer is the next one served and not left behind
  // whatever the first call did not consume.
  service.reset();
  service.enqueue(mock::kBalancePath, stalled);
  balance = fetch_scan_balance(client, settings, "tok");
  ASSERT_FALSE(balance);
  EXPECT_EQ(balance.error(), kBalanceUnreadable);
}

// Port 1 on loopback is expected to refuse the connection, which maps to the unreachable text.
// With the real mock address restored, a token holding a line feed gets the same text. The empty
// log shows that this token never produced a request.
TEST_F(Balance, NoServiceAndUnusableRequestsAreUnreachable) {
  ::setenv("SCAN_GATEWAY_URL", "http://127.0.0.1:1", 1);
  EXPECT_EQ(fetch_scan_balance(client, settings, "tok").error(), kBalanceUnreachable);
  ::setenv("SCAN_GATEWAY_URL", service.base_url().c_str(), 1);
  EXPECT_EQ(fetch_scan_balance(client, settings, "two\nlines").error(), kBalanceUnreachable);
  EXPECT_TRUE(service.requests().empty());
}

using Account = ServiceTest;

// Nothing is queued, so the check request gets the fixture's default reply and must be accepted.
// The leading space and tab and the trailing line feed are gone both from the header sent and from
// what is stored.
TEST_F(Account, SetTokenTrimsChecksThenStores) {
  ASSERT_TRUE(set_auth_token(client, secrets, settings, " \tмой-токен\n"));
  EXPECT_EQ(service.requests()[0].header("Authorization"), "Bearer мой-токен");
  EXPECT_EQ(load_auth_token(secrets), "мой-токен");
}

TEST_F(Account, ARefusedTokenKeepsTheStoredOne) {
  // Seeds the secret store, so the test can show that a failed set leaves this value in place.
  store_token("old");
  service.enqueue(mock::kBalancePath, mock::gateway_error(401, "bad_token", "Неверный токен"));
  auto status = set_auth_token(client, secrets, settings, "new");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Неверный токен");
  EXPECT_EQ(load_auth_token(secrets), "old");

  // A line feed inside the token fails as unreachable without reaching the service. The log still
  // holds only the request from the refused token above.
  status = set_auth_token(client, secrets, settings, "one\ntwo");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), kBalanceUnreachable);
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(load_auth_token(secrets), "old");
}

// The service check runs first: one request is logged even for 1281 characters. The secret store
// then refuses the value with its own message, and the old token survives.
TEST_F(Account, AnOverlongAcceptedTokenIsCheckedButNotStored) {
  store_token("old");
  auto status = set_auth_token(client, secrets, settings, std::string(1281, 'a'));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Attribute 'password' is longer than platform limit of 2560 chars");
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(load_auth_token(secrets), "old");
  // 1280 code units fit exactly; a character outside the basic plane counts two.
  EXPECT_TRUE(set_auth_token(client, secrets, settings, std::string(1280, 'a')));
  // 1279 ASCII characters plus one emoji, which takes two UTF-16 code units, make 1281 units: one
  // past the limit.
  EXPECT_FALSE(set_auth_token(client, secrets, settings, std::string(1279, 'a') + "😀"));
}

// With no stored token, the store's lookup error is returned and no balance request is made. An
// empty stored token is still sent. A reply of -3 comes back as 0, and results are compared as
// unsigned (0u, 42u).
TEST_F(Account, BalanceOfTheStoredToken) {
  EXPECT_EQ(get_balance(client, secrets, settings).error(), "No matching entry found in secure storage");
  EXPECT_TRUE(service.requests().empty());

  store_token("");
  service.enqueue(mock::kBalancePath, mock::balance_answer(-3));
  EXPECT_EQ(get_balance(client, secrets, settings), 0u);
  EXPECT_EQ(service.requests()[0].header("Authorization"), "Bearer");  // "Bearer " as the server reads it
  service.enqueue(mock::kBalancePath, mock::balance_answer(42));
  EXPECT_EQ(get_balance(client, secrets, settings), 42u);
}
