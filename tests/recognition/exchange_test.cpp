// One recognition request against the mock service: what goes out, and the text of every way the
// exchange can fail.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "core/recognition/proxy_exchange.hpp"
#include "tests/recognition/service_fixture.hpp"

using namespace recognition;
using recognition_test::ServiceTest;

namespace {
// Builds the one request most tests send; its key comes from the document, page 1 and the
// fingerprint of the section and URL. Every call therefore gives the same body and the same
// Idempotency-Key, which the repeat test depends on.
ProxyRequest sample_request() {
  const std::string url = "data:image/png;base64,iVBORw0KGgo=";
  return page_image_request("3_Материалы", url,
                            document_page_request_key("DOC-000001", 1, request_fingerprint("3_Материалы", url)),
                            "9001-5098-3CD2-4FB0");
}
}  // namespace

using ProxyExchange = ServiceTest;

// Checks what goes out on the wire, not only that a reply comes back. The body must match the
// serializer's text byte for byte, and the key header must carry the request's own
// client_request_id.
TEST_F(ProxyExchange, SendsTheBodyWithItsKeyAndToken) {
  service.enqueue(mock::kProxyPath, mock::proxy_success(R"({"document_number":"12"})", "raw"));
  const ProxyRequest request = sample_request();
  auto reply = post_proxy_request(client, settings, "tok-1", request);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->llm_response.raw_response, "raw");

  auto log = service.requests(mock::kProxyPath);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].body, serialize_proxy_request(request));
  EXPECT_EQ(log[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(log[0].header("Idempotency-Key"), request.client_request_id);
  EXPECT_EQ(log[0].header("Content-Type"), "application/json");
  // No Expect header may go out, so the body follows the headers at once instead of waiting for an
  // interim answer.
  EXPECT_EQ(log[0].header("Expect"), std::nullopt);
}

// The second answer is queued, yet a second send under the same key is answered with the first
// one's metadata. The log marks the second request as replayed.
TEST_F(ProxyExchange, ARepeatedKeyIsAnsweredAsARepeat) {
  service.enqueue(mock::kProxyPath, mock::proxy_success(R"({"document_number":"1"})"));
  service.enqueue(mock::kProxyPath, mock::proxy_success(R"({"document_number":"2"})"));
  auto first = post_proxy_request(client, settings, "t", sample_request());
  auto second = post_proxy_request(client, settings, "t", sample_request());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->llm_response.metadata, second->llm_response.metadata);
  EXPECT_TRUE(service.requests()[1].replayed);
}

// Each failed reply maps to one fixed text. A 5xx, or an error body that is not JSON or lacks code
// or message, gives the general server error. A 402 no_balance with a null purchase_url falls back
// to settings.default_purchase_url from the fixture. An empty purchase_url is kept empty, with no
// fallback. For the NO_BALANCE and rate_limited gateway errors the service's message is shown as
// given, even when it is empty. A 200 whose body is not a full success reply gives the decoding
// error.
TEST_F(ProxyExchange, ErrorRepliesBecomeTheirTexts) {
  struct Case {
    mock::Answer answer;
    std::string text;
  } cases[] = {
      {mock::json_answer(500, "<html><body>Internal error</body></html>"), "Ошибка сервера"},
      {mock::json_answer(400, R"({"ok":false})"), "Ошибка сервера"},
      {mock::json_answer(400, R"({"ok":false,"error":{"code":"bad"}})"), "Ошибка сервера"},
      {mock::gateway_error(403, "token_limit_exceeded", "x"), "Лимит сканов для этого токена исчерпан"},
      {mock::json_answer(402, R"({"ok":false,"error":{"code":"no_balance","message":"m"},"purchase_url":null})"),
       "Закончились сканы. Купить ещё: https://example.test/my-account/?action=buy_scan_pack"},
      {mock::json_answer(
           402, R"({"ok":false,"error":{"code":"no_balance","message":"m"},"purchase_url":"https://shop.test/buy"})"),
       "Закончились сканы. Купить ещё: https://shop.test/buy"},
      {mock::json_answer(402, R"({"ok":false,"error":{"code":"no_balance","message":"m"},"purchase_url":""})"),
       "Закончились сканы. Купить ещё: "},
      {mock::gateway_error(402, "NO_BALANCE", "Нет сканов"), "Нет сканов"},
      {mock::gateway_error(429, "rate_limited", ""), ""},
      {mock::gateway_error(429, "rate_limited", "Слишком много запросов"), "Слишком много запросов"},
      {mock::json_answer(200, R"({"ok":false,"error":{"code":"x","message":"y"}})"),
       "Ошибка ответа сервера: error decoding response body"},
      {mock::json_answer(200, R"({"ok":true,"scan_request_id":1,"balance":1,"llm_response":{"success":true,)"
                              R"("usage":{"prompt_tokens":1}}})"),
       "Ошибка ответа сервера: error decoding response body"},
  };
  for (auto& c : cases) {
    // Each case starts from an empty queue and log, so only this case's answer can be read.
    service.reset();
    service.enqueue(mock::kProxyPath, c.answer);
    auto reply = post_proxy_request(client, settings, "t", sample_request());
    // The body is streamed into the failure message to name the failing case, because all cases
    // share these lines.
    ASSERT_FALSE(reply) << c.answer.body;
    EXPECT_EQ(reply.error(), c.text) << c.answer.body;
  }
}

// The reply's ok and success flags are not what makes it a success: a 200 that has every required
// key is accepted even when both flags are false.
TEST_F(ProxyExchange, ASuccessWhoseFlagsAreFalseIsStillASuccess) {
  service.enqueue(
      mock::kProxyPath,
      mock::json_answer(200, R"({"ok":false,"scan_request_id":1,"balance":0,)"
                             R"("llm_response":{"success":false,"metadata":{"document_type":"Паспорт"}}})"));
  auto reply = post_proxy_request(client, settings, "t", sample_request());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(reply->llm_response.metadata);
}

TEST_F(ProxyExchange, ATokenWithAControlCharacterIsNeverSent) {
  // CR LF in the token would split the Authorization header. The client refuses to build the
  // request, so the call fails before any connection is made.
  auto reply = post_proxy_request(client, settings, "abc\r\nX-Injected: 1", sample_request());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Ошибка подключения: builder error");
  // An empty log shows that no byte reached the service.
  EXPECT_TRUE(service.requests().empty());
}

// SCAN_GATEWAY_URL is used exactly as written. A trailing slash is not trimmed, so the path
// doubles its slash. An empty value leaves only the relative path, which the builder rejects.
TEST_F(ProxyExchange, BaseAddressIsTakenAsItIs) {
  ::setenv("SCAN_GATEWAY_URL", (service.base_url() + "/").c_str(), 1);
  (void)post_proxy_request(client, settings, "t", sample_request());
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].path, "//api/proxy");

  ::setenv("SCAN_GATEWAY_URL", "", 1);
  auto reply = post_proxy_request(client, settings, "t", sample_request());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Ошибка подключения: builder error for url (/api/proxy)");

  ::unsetenv("SCAN_GATEWAY_URL");
  // With the variable unset, the fixture's default_base_url points at port 1, where nothing
  // listens. The request therefore fails at connect.
  reply = post_proxy_request(client, settings, "t", sample_request());
  ASSERT_FALSE(reply);
  // rfind at position 0 tests only the prefix, because curl's wording after the URL can vary.
  EXPECT_EQ(reply.error().rfind("Ошибка подключения: error sending request for url (http://127.0.0.1:1/api/proxy)", 0),
            0u)
      << reply.error();
}

// The mock accepts the request but never answers. The exchange must still end, and it ends as a
// connection failure.
TEST_F(ProxyExchange, ADeadConnectionEndsInsteadOfHanging) {
  mock::Answer hang;
  hang.hang = true;
  service.enqueue(mock::kProxyPath, hang);
  auto reply = post_proxy_request(client, settings, "t", sample_request());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().rfind("Ошибка подключения: ", 0), 0u) << reply.error();

  // A body that stops moving after the status line: the reply cannot be read.
  mock::Answer stalled = mock::proxy_success("{}");
  // Here the status line does arrive and then the body stops. The failure is reported as a reading
  // error, not a connection error.
  stalled.stall_after = 10;
  service.reset();
  service.enqueue(mock::kProxyPath, stalled);
  reply = post_proxy_request(client, settings, "t", sample_request());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().rfind("Ошибка ответа сервера: ", 0), 0u) << reply.error();
}

TEST_F(ProxyExchange, ASlowButLiveReplyStillArrives) {
  mock::Answer slow = mock::proxy_success(R"({"document_number":"7"})");
  // 300 ms is a tenth of the fixture's 3000 ms stall limit, so a reply this slow must not be cut
  // off.
  slow.delay_ms = 300;  // well under the stall limit of the fixture
  service.enqueue(mock::kProxyPath, slow);
  auto reply = post_proxy_request(client, settings, "t", sample_request());
  EXPECT_TRUE(reply) << reply.error();
}

// A reply far larger than any real answer ends the exchange as a failed connection, whether it
// would end or not; a well-formed reply of exactly the bound still reads.
TEST_F(ProxyExchange, TheReplyBodyIsBounded) {
  // The cases are set around the total reply size. With S the size of this answer's body, a pad of
  // bound minus S gives exactly bound bytes. That case reads, and one more byte is refused.
  const auto answer = mock::proxy_success(R"({"document_number":"7"})", "raw");
  const long long bound = static_cast<long long>(common::http::Limits{}.max_body_bytes);
  const std::string too_large =
      "Ошибка подключения: response body too large for url (" + service.base_url() + "/api/proxy)";
  struct Case {
    long long pad;
    std::string text;  // empty: the reply reads
  } cases[] = {
      {-1, too_large},
      {bound, too_large},
      {bound - static_cast<long long>(answer.body.size()) + 1, too_large},
      {bound - static_cast<long long>(answer.body.size()), ""},
  };
  for (const auto& c : cases) {
    service.reset();
    // Each case pads a fresh copy, so no padding carries over from an earlier case.
    mock::Answer padded = answer;
    padded.pad_bytes = c.pad;
    service.enqueue(mock::kProxyPath, padded);
    auto reply = post_proxy_request(client, settings, "t", sample_request());
    if (c.text.empty()) {
      EXPECT_TRUE(reply && reply->llm_response.raw_response == "raw") << c.pad;
    } else {
      ASSERT_FALSE(reply) << c.pad;
      EXPECT_EQ(reply.error(), c.text) << c.pad;
    }
  }
}

// One byte every 100 ms (about 15 s for the whole reply) never trips the stall limit; the overall
// limit ends the exchange.
TEST_F(ProxyExchange, AReplyThatTricklesEndsAtTheOverallLimit) {
  mock::Answer trickle = mock::proxy_success(R"({"document_number":"7"})");
  // At one byte per 100 ms, no single gap comes near the 3000 ms stall limit. Only the total limit
  // can stop the exchange.
  trickle.trickle_ms = 100;
  service.enqueue(mock::kProxyPath, trickle);
  // Set after the answer is queued but before the call, because the settings are read when the
  // exchange starts.
  settings.proxy_total_timeout = std::chrono::milliseconds(3000);
  auto reply = post_proxy_request(client, settings, "t", sample_request());
  ASSERT_FALSE(reply);
  // The text of the total limit comes from curl, so only that phrase is matched.
  EXPECT_NE(reply.error().find("Timeout was reached"), std::string::npos) << reply.error();
}

// The cancel check ends an exchange in flight; without it the trickle would take minutes.
TEST_F(ProxyExchange, ACancelCheckEndsTheExchangeInFlight) {
  mock::Answer trickle = mock::proxy_success(R"({"document_number":"7"})");
  trickle.trickle_ms = 300;
  service.enqueue(mock::kProxyPath, trickle);
  std::atomic<bool> cancel{false};
  // The helper thread waits until the service has logged the request, so the cancel flag is raised
  // only while the exchange is in flight. The 60 s is only an upper bound for that wait.
  std::thread asker([&] {
    service.wait_for_requests(1, std::chrono::seconds(60));
    cancel = true;
  });
  // The cancel check is polled during the transfer. Once it returns true, the exchange ends with
  // the cancelled text and does not wait for the trickle to finish.
  auto reply = post_proxy_request(client, settings, "t", sample_request(), [&] { return cancel.load(); });
  // The thread is joined before any assertion, so it cannot outlive the cancel flag and service it
  // refers to.
  asker.join();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Ошибка подключения: request cancelled for url (" + service.base_url() + "/api/proxy)");
}

// Work given for the wait runs once, when the whole body is at the service and no reply has come:
// here none ever comes, so the work finds the request logged in full, then ends the exchange. An
// answered exchange runs it once too; one that never reaches the service never runs it.
TEST_F(ProxyExchange, WorkForTheWaitRunsOnceTheBodyIsOut) {
  // Megabytes go out in many writes, so the work cannot run at the first of them by chance.
  const std::string url = "data:image/png;base64," + std::string(std::size_t{3} << 20, 'A');
  // 3 << 20 is 3,145,728 base64 characters, enough that the body leaves in many writes.
  const std::string key = document_page_request_key("DOC-000001", 1, request_fingerprint("3_Материалы", url));
  const std::string whole = serialize_proxy_request(page_image_request("3_Материалы", url, key, std::nullopt));
  // The body is sent from a copy, and the copy is compared with the original at the end, to show
  // that the exchange leaves the caller's string unchanged.
  std::string body = whole;
  mock::Answer hang;
  hang.hang = true;
  service.enqueue(mock::kProxyPath, hang);
  int runs = 0;
  bool logged = false;
  std::atomic<bool> cancel{false};
  // The work waits until the service has logged the whole request and then raises the cancel flag.
  // The hanging answer means only that cancel can end the exchange.
  auto reply = post_proxy_body(
      client, settings, "t", key, body, [&] { return cancel.load(); },
      [&] {
        ++runs;
        logged = service.wait_for_requests(1, std::chrono::seconds(60));
        cancel = true;
      });
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Ошибка подключения: request cancelled for url (" + service.base_url() + "/api/proxy)");
  EXPECT_EQ(runs, 1);
  ASSERT_TRUE(logged);
  // The logged body equals the full serialization, so the work ran only after every byte had left.
  EXPECT_EQ(service.requests(mock::kProxyPath).at(0).body, whole);
  EXPECT_EQ(body, whole);

  service.reset();
  service.enqueue(mock::kProxyPath, mock::proxy_success(R"({"document_number":"12"})"));
  runs = 0;
  // An empty cancel check means the call is not cancelled. The work still runs exactly once before
  // the answer is read.
  reply = post_proxy_body(client, settings, "t", key, body, {}, [&] { ++runs; });
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(runs, 1);
  // What the work throws comes out of the exchange, once the exchange has ended.
  EXPECT_THROW((void)post_proxy_body(client, settings, "t", key, body, {}, [] { throw std::runtime_error("made"); }),
               std::runtime_error);
  // Two entries since the reset at 238: the answered call and the call whose work threw. So the
  // throwing call did reach the service before its exception came out.
  EXPECT_EQ(service.requests(mock::kProxyPath).size(), 2u);

  ::setenv("SCAN_GATEWAY_URL", "http://127.0.0.1:1", 1);
  // Port 1 refuses the connection, so the body never leaves and the work never runs. TearDown
  // unsets the variable afterwards.
  runs = 0;
  reply = post_proxy_body(client, settings, "t", key, body, {}, [&] { ++runs; });
  ASSERT_FALSE(reply);
  EXPECT_EQ(runs, 0);
}
