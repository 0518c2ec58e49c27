// The balance check before scans are spent: when it asks, what it compares, and its texts.
#include <gtest/gtest.h>

#include "core/smart/run/scan_balance.hpp"
#include "tests/recognition/service_fixture.hpp"

namespace {

// check() passes empty callables for the workplace, the sleeper and the event sink, so only the
// client, secrets and settings are available to the balance check.
class ScanBalance : public recognition_test::ServiceTest {
 protected:
  common::Status check(uint64_t needed) {
    smart::run::RunServices services{client, secrets, settings, {}, {}, {}};
    return smart::run::check_scan_balance(services, needed);
  }
  std::string shortfall(const std::string& needed, const std::string& available) {
    // These are the exact words the check must return, with both counts inserted as decimal text.
    return "Баланса на этот документ не хватит: нужно " + needed + " сканов, доступно " + available +
           ". Пополните баланс или выберите меньше страниц.";
  }
};

}  // namespace

TEST_F(ScanBalance, NothingNeededOrNoTokenAsksNothing) {
  ::setenv("SCAN_GATEWAY_URL", "http://127.0.0.1:1", 1);  // unreachable: a query would fail
  // The URL is unreachable, so each success here shows that no query was made: a need of zero
  // never asks, and neither does a check with no token stored.
  EXPECT_TRUE(check(0));
  EXPECT_TRUE(check(3));  // no token stored
  store_token("t");
  EXPECT_TRUE(check(0));
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(ScanBalance, ComparesTheBalanceWithTheScansNeeded) {
  store_token("t");
  struct Case {
    long long balance;
    uint64_t needed;
    std::optional<std::string> error;
  };
  // An equal balance passes, and a negative balance of -3 is reported as 0 available. A need of
  // 2^32+1 = 4294967297 must fail against 5, whereas truncating it to 32 bits would give 1 and
  // pass.
  const Case cases[] = {
      {5, 5, std::nullopt},
      {5, 6, shortfall("6", "5")},
      {-3, 1, shortfall("1", "0")},
      // A count past 32 bits is compared whole, never wrapped into a small one.
      {5, (1ull << 32) + 1, shortfall("4294967297", "5")},
      {2147483647, (1ull << 32) + 1, shortfall("4294967297", "2147483647")},
  };
  for (const auto& c : cases) {
    // One balance answer is queued per case, so the request count afterwards must equal the number
    // of cases.
    service.enqueue(mock::kBalancePath, mock::balance_answer(c.balance));
    auto status = check(c.needed);
    if (c.error) {
      EXPECT_FALSE(status) << c.balance << " " << c.needed;
      if (!status) {
        EXPECT_EQ(status.error(), *c.error);
      }
    } else {
      EXPECT_TRUE(status) << status.error();
    }
  }
  auto asked = service.requests(mock::kBalancePath);
  ASSERT_EQ(asked.size(), std::size(cases));
  EXPECT_EQ(asked[0].method, "GET");
  EXPECT_EQ(asked[0].header("Authorization"), "Bearer t");
}

TEST_F(ScanBalance, RepliesThatAreNoBalance) {
  store_token("t");
  service.enqueue(mock::kBalancePath, mock::json_answer(200, R"({"ok":false,"balance":10})"));
  EXPECT_TRUE(check(10));
  // A gateway error's own message reaches the user unchanged. A non-JSON body gets the generic
  // balance text, and a refused connection gets the connection text.
  service.enqueue(mock::kBalancePath, mock::gateway_error(401, "bad_token", "Токен не найден"));
  EXPECT_EQ(check(1).error(), "Токен не найден");
  mock::Answer html = mock::json_answer(500, "<html>oops</html>");
  html.content_type = "text/html";
  service.enqueue(mock::kBalancePath, html);
  EXPECT_EQ(check(1).error(), "Не удалось получить остаток сканов");
  ::setenv("SCAN_GATEWAY_URL", "http://127.0.0.1:1", 1);
  EXPECT_EQ(check(1).error(), "Не удалось подключиться к сервису распознавания. Повторите позже.");
}
