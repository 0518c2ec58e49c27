// The run over batches of page images: its events, requests, waits, pause and failures, against
// the mock service in virtual time.
#include <gtest/gtest.h>

#include "core/project/file_kinds.hpp"
#include "core/recognition/proxy_request.hpp"
#include "core/records/page_recognition_text.hpp"
#include "core/smart/run/progress_event.hpp"
#include "tests/smart_run/run_fixture.hpp"
#include "tests/support/threads.hpp"

namespace {

using runtest::RunTest;

// A 429 body with the rate_limited code. When the retries run out, its message is the error that
// the run reports.
const std::string kRateLimited =
    R"({"ok":false,"error":{"code":"rate_limited","message":"Слишком много запросов, подождите"}})";

mock::Answer rate_limited() { return mock::json_answer(429, kRateLimited); }

class BatchRun : public RunTest {
 protected:
  // A batch of `n` single-page images, one source file each.
  records::SmartBatch images(int n) {
    // Each file gets distinct bytes from png_bytes(i), so each page gets its own image and its own
    // request key.
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < n; ++i) files.push_back(file("page" + std::to_string(i) + ".png", runtest::png_bytes(i)));
    return prepare(files);
  }
  // The idempotency key expected for a page: its candidate id combined with a fingerprint of the
  // section and the image data URL. The same page, section and image give the same key across
  // retries and runs.
  std::string key_of(const records::SmartPageCandidate& c,
                     const std::string& section = std::string(runtest::kMaterials)) {
    auto url = project::read_file_as_data_url(project.root() / c.stored_path);
    return recognition::candidate_request_key(c.id, recognition::request_fingerprint(section, *url));
  }
};

}  // namespace

// An empty batch sends one "complete" event with current 0 and total 0, becomes "recognized", and
// makes no request at all, not even a balance query.
TEST_F(BatchRun, AnEmptyBatchSendsOnlyTheFinalEvent) {
  ASSERT_TRUE(
      project.conn().exec("INSERT INTO smart_batches (id, section_id, status, created_at, updated_at) VALUES "
                          "('SB-000001', '3_Материалы', 'prepared', '2024-05-01 09:00:00', '2024-05-01 09:00:00')"));
  auto result = run("SB-000001");
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->paused);
  EXPECT_EQ(result->recognized_count, 0u);
  EXPECT_EQ(result->total, 0u);
  EXPECT_EQ(events,
            (std::vector<std::string>{R"({"batch_id":"SB-000001","current":0,"status":"complete","total":0})"}));
  EXPECT_EQ(status_of("SB-000001"), "recognized");
  EXPECT_TRUE(service.requests().empty());
}

// Each page sends a "recognizing" event, with current equal to the pages done before it. It then
// sends a "recognized" event, with current increased by one, carrying the candidate and its
// recognition. A "complete" event ends the run.
TEST_F(BatchRun, ImagesAreRecognisedPageByPageWithTheirEvents) {
  const auto batch = images(2);
  const auto pages = candidates(batch.id);
  ASSERT_EQ(pages.size(), 2u);
  auto result = run(batch.id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->recognized_count, 2u);
  EXPECT_EQ(result->total, 2u);
  EXPECT_EQ(status_of(batch.id), "recognized");

  // The recognition that the service's default page answer is expected to yield once normalised;
  // both pages give the same one.
  records::PageRecognition shown;
  shown.page_role = "title";
  shown.document_type = "паспорт качества";
  shown.document_number = "П-7";
  shown.confidence = 0.9;
  shown.warnings = {"Не найден титульный лист", "свой"};
  const std::string c0 = smart::run::candidate_object_json(pages[0]);
  const std::string c1 = smart::run::candidate_object_json(pages[1]);
  const std::string rec = smart::run::recognition_object_json(shown);
  // Common prefix of the page events. Payload keys appear in alphabetical order, so "batch_id"
  // comes before "candidate".
  const std::string b = R"({"batch_id":")" + batch.id + R"(","candidate":)";
  EXPECT_EQ(
      events,
      (std::vector<std::string>{
          b + c0 +
              R"(,"current":0,"index":0,"phase":"recognizing","status":"Распознавание страницы 1 из 2","total":2})",
          b + c0 + R"(,"current":1,"index":0,"phase":"recognized","recognition":)" + rec +
              R"(,"status":"Распознано 1 из 2","total":2})",
          b + c1 +
              R"(,"current":1,"index":1,"phase":"recognizing","status":"Распознавание страницы 2 из 2","total":2})",
          b + c1 + R"(,"current":2,"index":1,"phase":"recognized","recognition":)" + rec +
              R"(,"status":"Распознано 2 из 2","total":2})",
          R"({"batch_id":")" + batch.id + R"(","current":2,"status":"complete","total":2})"}));

  // One balance query per file, one page request per page, each under its own key.
  EXPECT_EQ(service.requests(mock::kBalancePath).size(), 2u);
  // The request body repeats the header key as client_request_id. It sends the page as a data URL
  // under image_b64 and never as file_b64, and it sends model as null.
  auto sent = service.requests(mock::kProxyPath);
  ASSERT_EQ(sent.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string key = key_of(pages[i]);
    EXPECT_EQ(sent[i].header("Idempotency-Key"), key);
    EXPECT_EQ(sent[i].header("Authorization"), "Bearer token-1");
    auto body = nlohmann::json::parse(sent[i].body);
    EXPECT_EQ(body["client_request_id"], key);
    EXPECT_EQ(body["input_kind"], "page_image");
    EXPECT_EQ(body["protocol_version"], 2);
    EXPECT_EQ(body["section_id"], "3_Материалы");
    EXPECT_EQ(body["client_version"], "1.0.18");
    EXPECT_EQ(body["workplace_code"], "AAAA-BBBB-CCCC-DDDD");
    EXPECT_TRUE(body["model"].is_null());
    EXPECT_FALSE(body.contains("file_b64"));
    EXPECT_EQ(body["image_b64"], *project::read_file_as_data_url(project.root() / pages[i].stored_path));
  }
  // The store keeps its normalised copy, warnings in Russian.
  for (const auto& page : candidates(batch.id)) {
    ASSERT_TRUE(page.recognition_json);
    auto stored = records::page_recognition_from_json(*page.recognition_json);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(stored->warnings, shown.warnings);
  }
}

// Page 1 holds readable JSON. Page 2 holds text that is not JSON, yet it still counts as
// recognized and is reported with an empty recognition. Page 3's " null " counts as not
// recognized, so only that page is sent, with one balance query for its file.
TEST_F(BatchRun, RecognisedPagesAreReportedWithoutARequestOrABalanceQuery) {
  const auto batch = images(3);
  auto pages = candidates(batch.id);
  ASSERT_TRUE(project.conn().exec(
      "UPDATE smart_page_candidates SET recognition_json = '{\"document_number\":\"1\",\"warnings\":[]}' WHERE id = '" +
      pages[0].id + "'"));
  ASSERT_TRUE(project.conn().exec("UPDATE smart_page_candidates SET recognition_json = 'not json' WHERE id = '" +
                                  pages[1].id + "'"));
  ASSERT_TRUE(project.conn().exec("UPDATE smart_page_candidates SET recognition_json = ' null ' WHERE id = '" +
                                  pages[2].id + "'"));
  auto result = run(batch.id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->recognized_count, 3u);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"Уже распознано 1 из 3", "Уже распознано 2 из 3",
                                                  "Распознавание страницы 3 из 3", "Распознано 3 из 3", "complete"}));
  auto e = parsed();
  EXPECT_EQ(e[0]["recognition"]["document_number"], "1");
  EXPECT_TRUE(e[1]["recognition"]["document_number"].is_null());  // unreadable: the empty recognition
  EXPECT_EQ(e[1]["recognition"]["warnings"], nlohmann::json::array());
  EXPECT_EQ(e[0]["current"], 1);
  EXPECT_EQ(service.requests(mock::kProxyPath).size(), 1u);
  EXPECT_EQ(service.requests(mock::kBalancePath).size(), 1u);
}

// The first page gets two 429 answers and then succeeds. Each retry waits 55 seconds, reports
// "(n/3)" and resends the same body under the same key. After a rate limit, the next page also
// waits before its first request, which accounts for the third wait and the "Ожидание лимита
// сервера" status.
TEST_F(BatchRun, ARateLimitIsWaitedOutAndRetriedUnderTheSameKeyThenThrottlesTheRun) {
  const auto batch = images(2);
  const auto pages = candidates(batch.id);
  service.enqueue(mock::kProxyPath, rate_limited());
  service.enqueue(mock::kProxyPath, rate_limited());
  auto result = run(batch.id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(waits, (std::vector<long>{55, 55, 55}));
  EXPECT_EQ(statuses(), (std::vector<std::string>{
                            "Распознавание страницы 1 из 2",
                            "Сервер ограничил частоту запросов. Повтор через 55 сек. (1/3)",
                            "Сервер ограничил частоту запросов. Повтор через 55 сек. (2/3)",
                            "Распознано 1 из 2",
                            "Распознавание страницы 2 из 2",
                            "Ожидание лимита сервера 55 сек.",
                            "Распознано 2 из 2",
                            "complete",
                        }));
  // Waiting events have phase "waiting", with current counting the pages done (0 here) and index
  // naming the page that waits.
  auto e = parsed();
  EXPECT_EQ(e[1]["phase"], "waiting");
  EXPECT_EQ(e[1]["current"], 0);
  EXPECT_EQ(e[5]["phase"], "waiting");
  EXPECT_EQ(e[5]["index"], 1);
  auto sent = service.requests(mock::kProxyPath);
  ASSERT_EQ(sent.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].header("Idempotency-Key"), key_of(pages[0]));
    EXPECT_EQ(sent[i].body, sent[0].body);
  }
  EXPECT_EQ(sent[3].header("Idempotency-Key"), key_of(pages[1]));
}

// Four 429 answers mean one request plus three retries, each after a wait. The fourth answer ends
// the page with the service's own message.
TEST_F(BatchRun, ARateLimitThatOutlastsThreeRetriesFailsThePage) {
  const auto batch = images(1);
  for (int i = 0; i < 4; ++i) service.enqueue(mock::kProxyPath, rate_limited());
  auto result = run(batch.id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Слишком много запросов, подождите");
  EXPECT_EQ(waits, (std::vector<long>{55, 55, 55}));
  EXPECT_EQ(service.requests(mock::kProxyPath).size(), 4u);
  // Nothing was recognised yet in this run: no final event, the batch stays resumable.
  EXPECT_EQ(statuses().back(), "Сервер ограничил частоту запросов. Повтор через 55 сек. (3/3)");
  EXPECT_EQ(status_of(batch.id), "recognizing");
  EXPECT_FALSE(candidates(batch.id)[0].recognition_json);
}

// A 429 is waited out only when the message holds the lowercase marker "rate_limited", even inside
// other text. "RATE_LIMITED" fails at once with no wait. The second run succeeds once the queued
// answers run out.
TEST_F(BatchRun, RateLimitMarkersAreExactAndCaseSensitive) {
  const auto batch = images(1);
  service.enqueue(mock::kProxyPath, mock::gateway_error(429, "x", "Код RATE_LIMITED"));
  auto result = run(batch.id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Код RATE_LIMITED");
  EXPECT_TRUE(waits.empty());
  service.enqueue(mock::kProxyPath, mock::gateway_error(429, "x", "limit: rate_limited."));
  result = run(batch.id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(waits, (std::vector<long>{55}));
}

// A pause already set for this batch ends the run before any request or balance query. It sends
// one "Остановлено после 0 из 2" event and no "complete" event. The pause flag is cleared and the
// batch stays "recognizing".
TEST_F(BatchRun, APauseAskedBeforeTheRunStopsItBeforeTheFirstFile) {
  const auto batch = images(2);
  state.paused = batch.id;
  auto result = run(batch.id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->paused);
  EXPECT_EQ(result->recognized_count, 0u);
  EXPECT_EQ(
      events,
      (std::vector<std::string>{
          R"({"batch_id":")" + batch.id +
          R"(","current":0,"status":"Остановлено после 0 из 2: Разбор приостановлен пользователем","total":2})"}));
  EXPECT_FALSE(state.paused);
  EXPECT_EQ(status_of(batch.id), "recognizing");
  EXPECT_TRUE(service.requests().empty());
}

// A pause set for another batch id is neither acted on nor cleared.
TEST_F(BatchRun, APauseForAnotherBatchChangesNothing) {
  const auto batch = images(1);
  state.paused = "SB-999999";
  auto result = run(batch.id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->paused);
  EXPECT_EQ(state.paused, "SB-999999");
}

TEST_F(BatchRun, APauseDuringTheRunStopsAtTheNextPageAndTheNextRunGoesOnWithoutRepeatingAScan) {
  // Three images, one file each.
  const auto batch = prepare({file("a.png", runtest::png_bytes(1)), file("b.png", runtest::png_bytes(2)),
                              file("c.png", runtest::png_bytes(3))});
  // Sets the pause when page 1 is reported recognized, so the run stops before sending page 2.
  on_event = [&](const std::string& payload) {
    if (payload.find("Распознано 1 из 3") != std::string::npos) state.paused = batch.id;
  };
  auto result = run(batch.id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->paused);
  EXPECT_EQ(result->recognized_count, 1u);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"Распознавание страницы 1 из 3", "Распознано 1 из 3",
                                                  "Остановлено после 1 из 3: Разбор приостановлен пользователем"}));
  EXPECT_FALSE(state.paused);
  EXPECT_EQ(status_of(batch.id), "recognizing");
  EXPECT_EQ(service.requests(mock::kProxyPath).size(), 1u);

  on_event = nullptr;
  // The resumed run reports page 1 as already recognized and sends only pages 2 and 3, for three
  // requests in all across both runs.
  result = run(batch.id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->paused);
  EXPECT_EQ(result->recognized_count, 3u);
  EXPECT_EQ(statuses().front(), "Уже распознано 1 из 3");
  EXPECT_EQ(service.requests(mock::kProxyPath).size(), 3u);  // one more per page not yet recognised
  EXPECT_EQ(status_of(batch.id), "recognized");
}

// Page 1 succeeds and page 2 fails with a 500. Because a page was recognized, a stop event with
// current 1 and the service message precedes the error.
TEST_F(BatchRun, AFailureAfterARecognisedPageStopsWithTheFinalEventThenFails) {
  const auto batch = images(3);
  service.enqueue(mock::kProxyPath, mock::proxy_success(kPage));
  service.enqueue(mock::kProxyPath, mock::gateway_error(500, "internal", "Сервис недоступен"));
  auto result = run(batch.id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Сервис недоступен");
  EXPECT_EQ(events.back(), R"({"batch_id":")" + batch.id +
                               R"(","current":1,"status":"Остановлено после 1 из 3: Сервис недоступен","total":3})");
  EXPECT_EQ(status_of(batch.id), "recognizing");

  // Resumed: the recognised page costs nothing, the others are sent.
  result = run(batch.id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(service.requests(mock::kProxyPath).size(), 4u);
}

// When the first page fails, no stop event is sent and only its "recognizing" status appears. An
// empty page answer is reported as invalid page details.
TEST_F(BatchRun, AFailureOnTheFirstPageFailsWithoutAFinalEvent) {
  const auto batch = images(2);
  service.enqueue(mock::kProxyPath, mock::proxy_success(""));
  auto result = run(batch.id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Распознавание не завершено: сервис вернул некорректные реквизиты страницы.");
  EXPECT_EQ(statuses(), (std::vector<std::string>{"Распознавание страницы 1 из 2"}));

  // Clears the queued and remembered answers, since the page is sent again under the same key.
  service.reset();  // the service would answer the same key as before
  service.enqueue(mock::kProxyPath, mock::proxy_success("", std::nullopt, std::string("Модель не ответила")));
  result = run(batch.id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Модель не ответила");

  service.reset();
  // A 402 with code no_balance is reported with the run's own out-of-scans text, not the service's
  // message "x".
  service.enqueue(mock::kProxyPath, mock::gateway_error(402, "no_balance", "x"));
  result = run(batch.id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Закончились сканы. Купить ещё: https://example.test/my-account/?action=buy_scan_pack");
}

// A 503 whose message speaks of a pause ends the run as a pause, not as a failure, and the service
// message appears in the stop status.
TEST_F(BatchRun, AServiceErrorThatSpeaksOfAPauseEndsTheRunAsAPause) {
  const auto batch = images(2);
  service.enqueue(mock::kProxyPath, mock::gateway_error(503, "x", "Сервис приостановлен на обслуживание"));
  auto result = run(batch.id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->paused);
  EXPECT_EQ(statuses().back(), "Остановлено после 0 из 2: Сервис приостановлен на обслуживание");
}

// A balance of 0 for a one-page file fails before any page request and before any event.
TEST_F(BatchRun, AShortBalanceFailsBeforeAnyPageRequest) {
  const auto batch = images(1);
  service.enqueue(mock::kBalancePath, mock::balance_answer(0));
  auto result = run(batch.id);
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error(),
      "Баланса на этот документ не хватит: нужно 1 сканов, доступно 0. Пополните баланс или выберите меньше страниц.");
  EXPECT_TRUE(service.requests(mock::kProxyPath).empty());
  EXPECT_TRUE(events.empty());
}

// With no stored token, the run fails before any request, including the balance query.
TEST_F(BatchRun, WithoutATokenThePageAsksForOne) {
  secrets.entries.clear();
  const auto batch = images(1);
  auto result = run(batch.id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Для распознавания нужен токен доступа. Добавьте его в настройках.");
  EXPECT_TRUE(service.requests().empty());
}

// Removing the stored image makes the run fail after the page's "recognizing" event, and no page
// request is sent.
TEST_F(BatchRun, AMissingPageFileFailsAfterTheRecognizingEvent) {
  const auto batch = images(1);
  std::filesystem::remove(project.root() / candidates(batch.id)[0].stored_path);
  auto result = run(batch.id);
  ASSERT_FALSE(result);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"Распознавание страницы 1 из 1"}));
  EXPECT_TRUE(service.requests(mock::kProxyPath).empty());
}

// A service that accepts the request and never answers must not hold the run (and the pause
// behind it) for ever: the client's stall limit ends the request and the batch stays resumable.
TEST_F(BatchRun, AServiceThatNeverAnswersEndsTheRunInsteadOfHangingIt) {
  // The queued answer accepts the request and never replies. The client's stall limit ends it with
  // a connection error, the batch stays "recognizing", and the next run succeeds.
  const auto batch = images(1);
  mock::Answer hang;
  hang.hang = true;
  service.enqueue(mock::kProxyPath, hang);
  auto result = run(batch.id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("Ошибка подключения: ", 0), 0u) << result.error();
  EXPECT_EQ(status_of(batch.id), "recognizing");
  result = run(batch.id);
  ASSERT_TRUE(result) << result.error();
}

// An unknown batch, a final status or a lost database fails the run before any event is sent, and
// a final status is left unchanged.
TEST_F(BatchRun, GuardsOfTheStart) {
  auto result = run("SB-000404");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Batch not found: SB-000404");
  const auto batch = images(1);
  for (const char* final_status : {"confirmed", "discarded"}) {
    ASSERT_TRUE(smart::set_batch_status(project.conn(), batch.id, final_status));
    result = run(batch.id);
    ASSERT_FALSE(result);
    EXPECT_EQ(status_of(batch.id), final_status);
    EXPECT_TRUE(events.empty());
  }
  ASSERT_TRUE(smart::set_batch_status(project.conn(), batch.id, "prepared"));
  state.db_gone = true;
  result = run(batch.id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "DB not initialized");
}

// Each page's request is made while the page before it is out; what is sent stays what the page
// itself gives, in order, with the workplace code read at each attempt.
TEST_F(BatchRun, PagesMadeAheadAreSentAsThemselvesInOrder) {
  // The page at index 2 is already recognized and is skipped. The page at index 1 is rate-limited
  // once and resent. That makes five attempts, each reading a new workplace code in order,
  // including a missing one and one holding quotes.
  const auto batch = images(5);
  const auto pages = candidates(batch.id);
  ASSERT_TRUE(project.conn().exec(
      "UPDATE smart_page_candidates SET recognition_json = '{\"warnings\":[]}' WHERE id = '" + pages[2].id + "'"));
  // A rate limit on the second page: its retry sends the body made ahead again, with the code
  // read anew.
  service.enqueue(mock::kProxyPath, mock::proxy_success(kPage));
  service.enqueue(mock::kProxyPath, rate_limited());
  const std::vector<std::optional<std::string>> codes = {"A-1", std::nullopt, "B \"2\"", "C-3", "D-4"};
  std::size_t asked = 0;
  auto s = services();
  s.workplace_code = [&] { return codes.at(asked++); };
  // The thread count is the same after the run as before it, so the page made ahead leaves no
  // thread behind.
  const std::size_t threads = testsupport::thread_count();
  auto result = smart::run::run_smart_batch_recognition(s, state, batch.id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(testsupport::thread_count(), threads);
  EXPECT_EQ(result->recognized_count, 5u);
  EXPECT_EQ(asked, codes.size());

  auto sent = service.requests(mock::kProxyPath);
  // The page each request belongs to. Each body must equal a fresh request built from that page's
  // own image and key with that attempt's code.
  const std::vector<std::size_t> page_of_request = {0, 1, 1, 3, 4};
  ASSERT_EQ(sent.size(), page_of_request.size());
  for (std::size_t r = 0; r < sent.size(); ++r) {
    const auto& page = pages[page_of_request[r]];
    const std::string key = key_of(page);
    EXPECT_EQ(sent[r].header("Idempotency-Key"), key) << r;
    EXPECT_EQ(sent[r].body, recognition::serialize_proxy_request(recognition::page_image_request(
                                std::string(runtest::kMaterials),
                                *project::read_file_as_data_url(project.root() / page.stored_path), key, codes[r])))
        << r;
  }
}

// The next page is read while the one before it is out, yet a page file that cannot be read fails
// at its own turn, after its own event, as before.
TEST_F(BatchRun, APageFileMissingWhenMadeAheadFailsAtItsTurn) {
  // The second page's file is gone when the run reads it ahead. The error, carrying the OS error
  // text, appears only after that page's own "recognizing" event, following the stop status with 1
  // done.
  const auto batch = images(3);
  const auto pages = candidates(batch.id);
  std::filesystem::remove(project.root() / pages[1].stored_path);
  const std::size_t threads = testsupport::thread_count();
  auto result = run(batch.id);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("os error 2"), std::string::npos) << result.error();
  EXPECT_EQ(statuses(),
            (std::vector<std::string>{"Распознавание страницы 1 из 3", "Распознано 1 из 3",
                                      "Распознавание страницы 2 из 3", "Остановлено после 1 из 3: " + result.error()}));
  EXPECT_EQ(service.requests(mock::kProxyPath).size(), 1u);
  EXPECT_EQ(testsupport::thread_count(), threads);
}

// A run that stops with the next page made ahead posts nothing more and leaves no thread: a
// pause asked while a page is out (the page ends at once), a failed page, a short balance for the
// next file.
TEST_F(BatchRun, AStopWithTheNextPageMadeAheadPostsNothingMoreAndLeavesNoThread) {
  // last_status is matched as the start of the final status.
  struct Case {
    const char* name;
    std::function<void(const records::SmartBatch&)> arrange;
    bool paused;
    std::string last_status;  // its start
  };
  const Case cases[] = {
      {"pause while the second page is out",
       [&](const records::SmartBatch& batch) {
         // The second page's answer never comes. The pause is set as that page starts, which ends
         // the page at once and ends the run as a pause.
         mock::Answer hang;
         hang.hang = true;
         service.enqueue(mock::kProxyPath, mock::proxy_success(kPage));
         service.enqueue(mock::kProxyPath, hang);
         on_event = [&, id = batch.id](const std::string& payload) {
           if (payload.find("Распознавание страницы 2 из 4") != std::string::npos) state.paused = id;
         };
       },
       true, "Остановлено после 1 из 4: Разбор приостановлен"},
      {"the second page fails",
       [&](const records::SmartBatch&) {
         service.enqueue(mock::kProxyPath, mock::proxy_success(kPage));
         service.enqueue(mock::kProxyPath, mock::gateway_error(500, "internal", "Сервис недоступен"));
       },
       false, "Остановлено после 1 из 4: Сервис недоступен"},
      {"the second file's balance is short",
       [&](const records::SmartBatch&) {
         // The first file's balance is enough and the second file's is 0. The run fails after page
         // 1 is recognized, with no stop status after it.
         service.enqueue(mock::kBalancePath, mock::balance_answer(100));
         service.enqueue(mock::kBalancePath, mock::balance_answer(0));
       },
       false, "Распознано 1 из 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from cleared answers, no event hook and a fresh four-image batch.
    service.reset();
    on_event = nullptr;
    const auto batch = images(4);
    const auto pages = candidates(batch.id);
    c.arrange(batch);
    const std::size_t threads = testsupport::thread_count();
    auto result = run(batch.id);
    EXPECT_EQ(testsupport::thread_count(), threads);
    if (c.paused) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_TRUE(result->paused);
    } else {
      EXPECT_FALSE(result);
    }
    EXPECT_EQ(statuses().back().rfind(c.last_status, 0), 0u) << statuses().back();
    // The page made ahead (the third) and the one after it were never posted.
    for (const auto& request : service.requests(mock::kProxyPath))
      for (std::size_t later = 2; later < pages.size(); ++later)
        EXPECT_NE(request.header("Idempotency-Key"), key_of(pages[later]));
  }
}
