// Multi-page PDFs in the run: the preflight's single-document, packet, uncertain and invalid
// answers, and the split of a file the preflight does not take.
#include <gtest/gtest.h>

#include "common/secret_store.hpp"
#include "core/project/file_kinds.hpp"
#include "core/recognition/auth_token.hpp"
#include "core/recognition/proxy_request.hpp"
#include "core/smart/run/pdf_preflight.hpp"
#include "core/smart/run/progress_event.hpp"
#include "tests/smart_run/run_fixture.hpp"

namespace {

using runtest::RunTest;

// Builds the preflight analysis JSON; confidence and page_count are spliced in raw, so "0.7499" or
// "0" land as numbers, and metadata with type and number is added unless with_metadata is false;
// the English warning and the reason code let tests check translation and storage.
std::string analysis(const std::string& classification, const std::string& confidence,
                     const std::string& page_count = "2", bool with_metadata = true) {
  std::string text = R"({"classification":")" + classification + R"(","confidence":)" + confidence +
                     R"(,"page_count":)" + page_count + R"(,"title":"Сертификат")";
  if (with_metadata) text += R"(,"metadata":{"document_type":"Сертификат","document_number":"С-1"})";
  return text + R"(,"warnings":["document date not found"],"reason_codes":["one_title"]})";
}

// Adds PDF helpers to RunTest: a one-file batch, a queued preflight answer, and the parsed bodies
// of every proxy request, preflight included.
class PdfRun : public RunTest {
 protected:
  // Defaults to the materials section, where the preflight applies.
  records::SmartBatch pdf_batch(int pages, const std::string& section = std::string(runtest::kMaterials)) {
    return prepare({file("пакет.pdf", runtest::pdf_bytes(pages))}, section);
  }
  void answer_preflight(const std::string& metadata) {
    service.enqueue(mock::kPreflightScript, mock::preflight_answer(metadata));
  }
  std::vector<nlohmann::json> bodies() {
    std::vector<nlohmann::json> out;
    for (const auto& r : service.requests(mock::kProxyPath)) out.push_back(nlohmann::json::parse(r.body));
    return out;
  }
};

}  // namespace

// A preflight needs a protocols or materials section and a file whose size is known and at most
// 10485760 bytes (10 MiB); candidates_from_one_pdf accepts two PDF candidates sharing a stored
// path but not one alone, two paths, or a non-PDF.
TEST(PdfPreflightRules, WhichGroupsTakeWhichRoad) {
  records::SmartPageCandidate a;
  a.is_pdf = true;
  a.stored_path = "x.pdf";
  a.file_size = 10485760;
  auto b = a;
  const std::vector<records::SmartPageCandidate> two{a, b};
  EXPECT_TRUE(smart::run::pdf_preflight_applies("2_Протоколы", two));
  EXPECT_TRUE(smart::run::pdf_preflight_applies("3_Материалы", two));
  EXPECT_FALSE(smart::run::pdf_preflight_applies("1_Схемы", two));
  auto big = two;
  // One byte over the limit rules out the preflight, yet the pages still come from one PDF, which
  // the run then splits.
  big[0].file_size = 10485761;
  EXPECT_FALSE(smart::run::pdf_preflight_applies("3_Материалы", big));
  EXPECT_TRUE(smart::run::candidates_from_one_pdf(big));
  // An unknown size rules out the preflight as well.
  big[0].file_size.reset();
  EXPECT_FALSE(smart::run::pdf_preflight_applies("3_Материалы", big));
  EXPECT_FALSE(smart::run::candidates_from_one_pdf(std::vector<records::SmartPageCandidate>{a}));
  auto other = two;
  other[1].stored_path = "y.pdf";
  EXPECT_FALSE(smart::run::candidates_from_one_pdf(other));
  other = two;
  other[1].is_pdf = false;
  EXPECT_FALSE(smart::run::candidates_from_one_pdf(other));
}

// A packet stands at confidence 0.75 and loses its metadata; below that or with no confidence it
// becomes single_document, marked uncertain, with the metadata kept.
TEST(PdfPreflightRules, Normalisation) {
  records::DocumentPreflightResponse r;
  r.classification = "multi_document_packet";
  r.page_count = 3;
  r.metadata = records::DocumentPreflightMetadata{};
  r.confidence = 0.75;
  auto n = smart::run::normalize_preflight_response(r);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->classification, "multi_document_packet");
  EXPECT_FALSE(n->metadata);
  EXPECT_FALSE(n->uncertain);
  // 0.7499 and a missing confidence both fall under the 0.75 threshold.
  for (std::optional<double> unsure : {std::optional<double>(0.7499), std::optional<double>()}) {
    r.confidence = unsure;
    n = smart::run::normalize_preflight_response(r);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->classification, "single_document");
    EXPECT_TRUE(n->uncertain);
    EXPECT_TRUE(n->metadata);
  }
  // A missing response, a single document without metadata, page_count 0 or absent, and an unknown
  // classification all give this same error.
  const std::string bad = "Распознавание не завершено: сервис вернул некорректный результат анализа PDF.";
  EXPECT_EQ(smart::run::normalize_preflight_response(std::nullopt).error(), bad);
  auto single = r;
  single.classification = "single_document";
  single.metadata.reset();
  EXPECT_EQ(smart::run::normalize_preflight_response(single).error(), bad);
  auto no_pages = r;
  no_pages.page_count = 0;
  EXPECT_EQ(smart::run::normalize_preflight_response(no_pages).error(), bad);
  no_pages.page_count.reset();
  EXPECT_EQ(smart::run::normalize_preflight_response(no_pages).error(), bad);
  auto other = r;
  other.classification = "unknown";
  EXPECT_EQ(smart::run::normalize_preflight_response(other).error(), bad);
}

// One preflight request prepares both pages of a single document: the first as title with the
// metadata, the second as continuation, both with the preflight's confidence and translated
// warnings.
TEST_F(PdfRun, ASingleDocumentGetsPreparedPagesFromOneRequest) {
  const auto batch = pdf_batch(2);
  const auto pages = candidates(batch.id);
  ASSERT_EQ(pages.size(), 2u);
  answer_preflight(analysis("single_document", "0.93"));
  auto result = run(batch.id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->recognized_count, 2u);

  // Type and number come from the preflight metadata, confidence from its 0.93, and the warning in
  // Russian.
  records::PageRecognition title;
  title.page_role = "title";
  title.document_type = "Сертификат";
  title.document_number = "С-1";
  title.is_continuation = false;
  title.is_appendix = false;
  title.confidence = 0.93;
  title.warnings = {"Дата документа не найдена"};
  // The continuation page carries no document type or number.
  records::PageRecognition continuation;
  continuation.page_role = "continuation";
  continuation.is_continuation = true;
  continuation.is_appendix = false;
  continuation.confidence = 0.93;
  continuation.warnings = title.warnings;
  const std::string b = R"({"batch_id":")" + batch.id + R"(",)";
  // Preflight events have phase preflight with current 0 and index 0; each prepared page has phase
  // recognized and a "prepared i of n" status; complete carries neither index nor phase.
  EXPECT_EQ(
      events,
      (std::vector<std::string>{
          b + R"("current":0,"index":0,"phase":"preflight","status":"Анализ многостраничного PDF...","total":2})",
          b + R"("current":0,"index":0,"phase":"preflight","status":"Файл определен как единый документ","total":2})",
          b + R"("candidate":)" + smart::run::candidate_object_json(pages[0]) +
              R"(,"current":1,"index":0,"phase":"recognized","recognition":)" +
              smart::run::recognition_object_json(title) + R"(,"status":"Подготовлено 1 из 2","total":2})",
          b + R"("candidate":)" + smart::run::candidate_object_json(pages[1]) +
              R"(,"current":2,"index":1,"phase":"recognized","recognition":)" +
              smart::run::recognition_object_json(continuation) + R"(,"status":"Подготовлено 2 из 2","total":2})",
          b + R"("current":2,"status":"complete","total":2})"}));

  auto sent = bodies();
  ASSERT_EQ(sent.size(), 1u);
  // The key comes from the first candidate's id and a fingerprint of the section plus the file's
  // data URL; it is sent both as client_request_id and as the Idempotency-Key header.
  const std::string url = *project::read_file_as_data_url(project.root() / pages[0].stored_path);
  const std::string key =
      recognition::preflight_request_key(pages[0].id, recognition::request_fingerprint(batch.section_id, url));
  // The whole PDF goes as file_b64, with no image_b64.
  EXPECT_EQ(sent[0]["input_kind"], "document_pdf_preflight");
  EXPECT_EQ(sent[0]["file_b64"], url);
  EXPECT_FALSE(sent[0].contains("image_b64"));
  EXPECT_EQ(sent[0]["file_name"], pages[0].source_file_name);
  EXPECT_EQ(sent[0]["source_page_count"], 2);
  EXPECT_EQ(sent[0]["client_request_id"], key);
  EXPECT_EQ(service.requests(mock::kProxyPath)[0].header("Idempotency-Key"), key);
  EXPECT_EQ(service.requests(mock::kBalancePath).size(), 1u);  // one scan, before the preflight

  // The batch holds this one file: the analysis is kept on it.
  auto stored = smart::get_batch(project.conn(), batch.id);
  // The outer check is that the lookup worked, the inner one that the batch exists.
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->document_kind, "single_document");
  EXPECT_EQ((*stored)->document_kind_confidence, 0.93);
  EXPECT_EQ((*stored)->document_kind_reason_codes, (std::vector<std::string>{"one_title"}));
  EXPECT_EQ((*stored)->source_page_count, 2);
  // The batch ends in recognized.
  EXPECT_EQ(status_of(batch.id), "recognized");
}

TEST_F(PdfRun, AnAlreadyRecognisedFirstPageLeavesNoTitle) {
  const auto batch = pdf_batch(2);
  const auto pages = candidates(batch.id);
  // Page 1 is marked as recognised directly in the database.
  ASSERT_TRUE(project.conn().exec(
      "UPDATE smart_page_candidates SET recognition_json = '{\"warnings\":[]}' WHERE id = '" + pages[0].id + "'"));
  answer_preflight(analysis("single_document", "0.93"));
  auto result = run(batch.id);
  ASSERT_TRUE(result) << result.error();
  // 5 events: two preflight events, "already recognised" for page 1, the prepared page 2, and
  // complete; page 2 is still a continuation, so no title is made.
  auto e = parsed();
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[2]["status"], "Уже распознано 1 из 2");
  EXPECT_EQ(e[3]["recognition"]["page_role"], "continuation");
}

TEST_F(PdfRun, APacketIsSplitAndRecognisedPageByPage) {
  const auto batch = pdf_batch(2);
  // Confidence 0.75 is exactly the threshold, so the packet stands.
  answer_preflight(analysis("multi_document_packet", "0.75"));
  auto result = run(batch.id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(statuses(),
            (std::vector<std::string>{"Анализ многостраничного PDF...", "Файл определен как пакет документов",
                                      "Распознавание страницы 1 из 2", "Распознано 1 из 2",
                                      "Распознавание страницы 2 из 2", "Распознано 2 из 2", "complete"}));
  const auto split = candidates(batch.id);
  // After the split each page has a stored file of its own.
  EXPECT_NE(split[0].stored_path, split[1].stored_path);
  // The page events carry the candidates as they are after the split.
  auto e = parsed();
  // The event carries the post-split path, and is_pdf stays true.
  EXPECT_EQ(e[2]["candidate"]["stored_path"], split[0].stored_path);
  EXPECT_EQ(e[2]["candidate"]["is_pdf"], true);
  auto sent = bodies();
  // 3 requests: the preflight and one image per page.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1]["input_kind"], "page_image");
  // Each page request sends its split page's file as image_b64.
  EXPECT_EQ(sent[1]["image_b64"], *project::read_file_as_data_url(project.root() / split[0].stored_path));
  EXPECT_EQ(service.requests(mock::kBalancePath).size(), 2u);  // one scan, then the two pages
  auto stored = smart::get_batch(project.conn(), batch.id);
  // The batch keeps the packet classification.
  EXPECT_EQ((*stored)->document_kind, "multi_document_packet");
}

TEST_F(PdfRun, AnUnsurePacketStaysOneDocument) {
  const auto batch = pdf_batch(2);
  // 0.7499 is just below the threshold: one document, with only the preflight request sent.
  answer_preflight(analysis("multi_document_packet", "0.7499"));
  auto result = run(batch.id);
  ASSERT_TRUE(result) << result.error();
  auto e = parsed();
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[1]["status"], "Неуверенный ответ preflight, файл оставлен единым документом");
  EXPECT_EQ(e[2]["recognition"]["document_number"], "С-1");  // the metadata is kept
  EXPECT_EQ(bodies().size(), 1u);
  EXPECT_EQ((*smart::get_batch(project.conn(), batch.id))->document_kind, "single_document");
}

TEST_F(PdfRun, InvalidAnswersFailTheCommand) {
  const std::string bad = "Распознавание не завершено: сервис вернул некорректный результат анализа PDF.";
  // Missing metadata, zero pages, an unknown classification and a JSON array all fail with the
  // same text; each pass makes a new batch, emits only the analysing status and leaves it in
  // recognizing.
  for (const std::string& reply :
       {analysis("single_document", "0.9", "2", false), analysis("single_document", "0.9", "0"),
        analysis("something_else", "0.9"), std::string("[1,2]")}) {
    const auto batch = pdf_batch(2);
    answer_preflight(reply);
    auto result = run(batch.id);
    ASSERT_FALSE(result) << reply;
    EXPECT_EQ(result.error(), bad) << reply;
    EXPECT_EQ(statuses(), (std::vector<std::string>{"Анализ многостраничного PDF..."}));
    EXPECT_EQ(status_of(batch.id), "recognizing");
  }
}

TEST_F(PdfRun, ExchangeFailuresOfThePreflightAreTold) {
  const auto batch = pdf_batch(2);
  // A 402 no_balance on the preflight reaches the error as the gateway's message.
  service.enqueue(mock::kPreflightScript, mock::gateway_error(402, "no_balance", "x"));
  auto result = run(batch.id);
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error(),
      "Распознавание не завершено: Закончились сканы. Купить ещё: https://example.test/my-account/?action=buy_scan_pack");
  // With the fixture's secrets emptied, the run fails with the store's not-found text.
  secrets.entries.clear();
  result = run(batch.id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Распознавание не завершено: " + recognition::secret_store_error_text(common::secrets::kNotFound));
}

TEST_F(PdfRun, ATooLargeOrUnsizedPdfIsSplitWithoutAPreflight) {
  // 10485761 is one byte over the limit and NULL leaves the size unknown; both are spliced into
  // the SQL as literals.
  for (const char* size : {"10485761", "NULL"}) {
    const auto batch = pdf_batch(2);
    ASSERT_TRUE(project.conn().exec(std::string("UPDATE smart_page_candidates SET file_size = ") + size +
                                    " WHERE batch_id = '" + batch.id + "'"));
    // Reset so bodies() sees only this pass's requests.
    service.reset();
    auto result = run(batch.id);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(statuses(), (std::vector<std::string>{"Большой PDF разбивается на страницы перед распознаванием",
                                                    "Распознавание страницы 1 из 2", "Распознано 1 из 2",
                                                    "Распознавание страницы 2 из 2", "Распознано 2 из 2", "complete"}));
    for (const auto& body : bodies()) EXPECT_EQ(body["input_kind"], "page_image");
    // No document kind is stored when no preflight ran.
    EXPECT_FALSE((*smart::get_batch(project.conn(), batch.id))->document_kind);
  }
}

TEST_F(PdfRun, OtherSectionsSplitAndTwoFilesKeepNoDocumentKind) {
  // In the schemes section the PDF is split with no preflight, giving the same status as an
  // oversized file.
  const auto schemes = pdf_batch(2, "1_Схемы");
  auto result = run(schemes.id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(statuses().front(), "Большой PDF разбивается на страницы перед распознаванием");

  service.reset();
  // A PDF plus an image: the preflight prepares the PDF's 2 pages, the image is recognised alone
  // as 3 of 3, and with two files in the batch no document kind is stored.
  const auto batch = prepare({file("a.pdf", runtest::pdf_bytes(2)), file("b.png", runtest::png_bytes(9))});
  answer_preflight(analysis("single_document", "0.9"));
  result = run(batch.id);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(statuses(),
            (std::vector<std::string>{"Анализ многостраничного PDF...", "Файл определен как единый документ",
                                      "Подготовлено 1 из 3", "Подготовлено 2 из 3", "Распознавание страницы 3 из 3",
                                      "Распознано 3 из 3", "complete"}));
  EXPECT_FALSE((*smart::get_batch(project.conn(), batch.id))->document_kind);
}

TEST_F(PdfRun, PreflightEventsOfALaterFileCarryItsFirstPosition) {
  // Three images then a two-page PDF give total 5, and the PDF's first candidate sits at index 3.
  const auto batch = prepare({file("a.png", runtest::png_bytes(1)), file("b.png", runtest::png_bytes(2)),
                              file("c.png", runtest::png_bytes(3)), file("d.pdf", runtest::pdf_bytes(2))},
                             "1_Схемы");
  auto result = run(batch.id);
  ASSERT_TRUE(result) << result.error();
  const std::string b = R"({"batch_id":")" + batch.id + R"(",)";
  // The three images give two events each, events 0 to 5, so the split notice is event 6, at
  // current 3 and index 3.
  EXPECT_EQ(
      events[6],
      b + R"("current":3,"index":3,"phase":"preflight","status":"Большой PDF разбивается на страницы перед распознаванием","total":5})");
  const auto split = candidates(batch.id);
  // Next comes "recognising page 4 of 5" for the PDF's first split page.
  EXPECT_EQ(events[7],
            b + R"("candidate":)" + smart::run::candidate_object_json(split[3]) +
                R"(,"current":3,"index":3,"phase":"recognizing","status":"Распознавание страницы 4 из 5","total":5})");

  service.reset();
  // One image then the PDF: total 3; events 0 and 1 belong to the image, so the preflight events
  // carry index 1 and current 1.
  const auto packet = prepare({file("a.png", runtest::png_bytes(4)), file("p.pdf", runtest::pdf_bytes(2))});
  answer_preflight(analysis("multi_document_packet", "0.9"));
  result = run(packet.id);
  ASSERT_TRUE(result) << result.error();
  const std::string p = R"({"batch_id":")" + packet.id + R"(",)";
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[2],
            p + R"("current":1,"index":1,"phase":"preflight","status":"Анализ многостраничного PDF...","total":3})");
  EXPECT_EQ(
      events[3],
      p + R"("current":1,"index":1,"phase":"preflight","status":"Файл определен как пакет документов","total":3})");
  // The run completes at 3 of 3.
  EXPECT_EQ(events.back(), p + R"("current":3,"status":"complete","total":3})");
}
