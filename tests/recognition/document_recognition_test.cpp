// Recognition of a saved document: the mapping of the service's metadata onto the document, and
// whole runs against the mock service with a real catalogue.
#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "common/sqlite.hpp"
#include "core/catalogue/document_store.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"
#include "core/recognition/auth_token.hpp"
#include "core/recognition/document_metadata_mapping.hpp"
#include "core/recognition/document_recognition.hpp"
#include "core/recognition/proxy_request.hpp"
#include "tests/recognition/service_fixture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/threads.hpp"

using namespace recognition;
using records::DocumentMetadata;

// Merging starts from an empty optional and folds pages in order. A field set on an earlier page
// is kept, and later pages only fill fields still unset. So "12" beats "13", material_name comes
// from the second page, and the first page's customer wins over the second's.
TEST(MetadataMerge, TheEarliestPageDecides) {
  DocumentMetadata first;
  first.document_number = "12";
  first.customer = "";
  DocumentMetadata second;
  second.document_number = "13";
  second.material_name = "Арматура";
  second.customer = "Заказчик";
  DocumentMetadata merged = merge_document_metadata(merge_document_metadata(std::nullopt, first), second);
  EXPECT_EQ(merged.document_number, "12");
  EXPECT_EQ(merged.material_name, "Арматура");
  EXPECT_EQ(merged.customer, "");  // an empty text counts as present
}

// Each case starts from "old", so the cases show that a blank or absent type clears the field
// rather than keeping it. Given text is trimmed, inner space runs collapse to one, and casing is
// rewritten as the first three cases show.
TEST(MetadataMapping, DocumentTypes) {
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> out;
  } cases[] = {
      {"  НАКЛАДНАЯ   м-15 ", "Накладная М-15"},
      {"акт ГИ", "Акт ги"},
      {"сертификат качества и количества", "Сертификат качества и количества"},
      {" \t", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    records::Document d;
    d.doc_type = "old";
    DocumentMetadata m;
    m.document_type = c.in;
    apply_recognized_metadata(d, "3_Материалы", m);
    EXPECT_EQ(d.doc_type, c.out) << c.in.value_or("<none>");
  }
}

// A range is split on "по" or an em or en dash. Only the first two dates are kept, and the "с"
// prefix and " г." suffixes are dropped from range ends. A single value keeps everything but a
// leading "от" and outer blanks, so "01.02.2023г." and even "2023" pass through as from. Blank
// text leaves both ends unset.
TEST(MetadataMapping, Dates) {
  struct Case {
    std::string date;
    std::optional<std::string> from, to;
  } cases[] = {
      {"с 01.02.2023 г. по 05.03.2023 г.", "01.02.2023", "05.03.2023"},
      {"01.02.2023 — 05.03.2023", "01.02.2023", "05.03.2023"},
      {"01.02.2023 – 05.03.2023 – 07.03.2023", "01.02.2023", "05.03.2023"},
      {"01.02.2023г.", "01.02.2023г.", std::nullopt},
      {"2023", "2023", std::nullopt},
      {" от 01.02.2023 ", "01.02.2023", std::nullopt},
      {"   ", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    records::Document d;
    DocumentMetadata m;
    m.document_date = c.date;
    apply_recognized_metadata(d, "3_Материалы", m);
    EXPECT_EQ(d.doc_date_from, c.from) << c.date;
    EXPECT_EQ(d.doc_date_to, c.to) << c.date;
  }
  // When document_date_to is present, the expectations are a cleared from and the given to; the
  // plain document_date is not used.
  records::Document d;
  DocumentMetadata m;
  m.document_date = "01.01.2020";
  m.document_date_to = "05.03.2023";
  apply_recognized_metadata(d, "3_Материалы", m);
  EXPECT_EQ(d.doc_date_from, std::nullopt);
  EXPECT_EQ(d.doc_date_to, "05.03.2023");
}

// The section decides where the issuer goes. Under materials it fills manufacturer and leaves
// organization alone. Under protocols it fills organization and clears manufacturer, with customer
// as the fallback and neither leaving organization unset. sheet_number is cleared although the
// metadata carries none.
TEST(MetadataMapping, IssuerBySectionAndClearedFields) {
  records::Document d;
  d.organization = "kept";
  d.manufacturer = "old";
  d.sheet_number = "old";
  DocumentMetadata m;
  m.issuer_organization = "Завод";
  m.customer = "Заказчик";
  apply_recognized_metadata(d, "3_Материалы", m);
  EXPECT_EQ(d.manufacturer, "Завод");
  EXPECT_EQ(d.organization, "kept");
  EXPECT_EQ(d.sheet_number, std::nullopt);

  apply_recognized_metadata(d, "2_Протоколы", m);
  EXPECT_EQ(d.manufacturer, std::nullopt);
  EXPECT_EQ(d.organization, "Завод");
  m.issuer_organization.reset();
  apply_recognized_metadata(d, "2_Протоколы", m);
  EXPECT_EQ(d.organization, "Заказчик");
  m.customer.reset();
  apply_recognized_metadata(d, "2_Протоколы", m);
  EXPECT_EQ(d.organization, std::nullopt);
}

namespace {

// Adds one group per section, so a document's group decides which section its requests carry.
// run() chains the steps in production order: gather, read pages into data URLs, recognize, store.
// It returns the first failing step's error as it is.
class DocumentRun : public recognition_test::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    auto r = common::sql::execute(project.conn(), "INSERT INTO groups (id, section_id, name) VALUES (?1, ?2, ?3)",
                                  std::string("P-000001"), std::string("2_Протоколы"), std::string("Протоколы"));
    ASSERT_TRUE(r) << r.error();
    r = common::sql::execute(project.conn(), "INSERT INTO groups (id, section_id, name) VALUES (?1, ?2, ?3)",
                             std::string("M-000001"), std::string("3_Материалы"), std::string("Поставка"));
    ASSERT_TRUE(r) << r.error();
  }

  // A document with `pages` PNG pages whose bytes differ per page.
  void add_document(const std::string& id, std::optional<std::string> group, int pages) {
    records::Document d;
    d.id = id;
    d.group_id = std::move(group);
    d.status = "pending";
    d.doc_number = "old";
    std::vector<records::DocumentPage> list;
    for (int i = 1; i <= pages; ++i) {
      records::DocumentPage p;
      p.id = id + "-p" + std::to_string(i);
      p.document_id = id;
      // Positions 1 and 2 against stored numbers 10 and 20 show which one feeds the request key.
      p.page_num = i * 10;  // stored numbers need not be positions
      p.stored_path = "3_Материалы/_Входящие/" + id + "_" + std::to_string(i) + ".png";
      p.filename = id + ".png";
      // The 8-byte PNG signature followed by the page's index gives each page different bytes, so
      // data URLs and fingerprints differ. page_url() rebuilds the same bytes for the expected
      // requests.
      testsupport::write_file(project.root() / p.stored_path, std::string("\x89PNG\r\n\x1a\n", 8) + std::to_string(i));
      list.push_back(p);
    }
    auto r = catalogue::insert_document_with_pages(project.conn(), std::move(d), list);
    ASSERT_TRUE(r) << r.error();
  }

  common::Result<RecognizedDocument> run(const std::string& id) {
    auto target = gather_document(project.conn(), id);
    if (!target) return common::fail(target.error());
    auto urls = read_page_data_urls(project.root().string(), target->pages);
    if (!urls) return common::fail(urls.error());
    // The callback returns the fixture's workplace at the moment it is asked, so a test that
    // resets workplace before run() changes what is sent.
    RecognitionServices services{client, secrets, settings, [this] { return workplace; }};
    auto recognized = recognize_pages(services, *target, *urls);
    if (!recognized) return recognized;
    if (auto stored = store_recognized_document(project.conn(), *recognized); !stored)
      return common::fail(stored.error());
    return recognized;
  }

  // Both the result and the optional are unwrapped unchecked, so this is only called for ids that
  // were inserted.
  records::Document stored(const std::string& id) { return **catalogue::get_document(project.conn(), id); }

  testsupport::TempProject project;
  std::optional<std::string> workplace = std::string("9001-5098-3CD2-4FB0");
};

// Mirrors add_document's file contents for page i as a base64 PNG data URL, the form
// read_page_data_urls is expected to produce.
std::string page_url(int i) {
  return "data:image/png;base64," + common::base64_encode(std::string("\x89PNG\r\n\x1a\n", 8) + std::to_string(i));
}

}  // namespace

// Two pages mean two proxy posts in page order. Each carries an Idempotency-Key built from the
// document id, the 1-based position and a fingerprint of section and URL. Each body is the
// serialization of the matching request. The merge keeps page 1's number and type and takes the
// material from page 2. The material is kept with its blanks on the document but trimmed as the
// group's new name. Raw texts are joined by a blank line.
TEST_F(DocumentRun, OneRequestPerPageInOrderThenStored) {
  add_document("DOC-000001", "M-000001", 2);
  store_token("tok");
  const std::string read_at_start = "2001-01-01 00:00:00";
  // A known old updated_at lets the last two checks tell the value read at the start from the one
  // written by the store.
  ASSERT_TRUE(common::sql::execute(project.conn(), "UPDATE documents SET updated_at = ?1", read_at_start));
  service.enqueue(mock::kProxyPath, mock::proxy_success(R"({"document_number":"12","document_type":"паспорт",)"
                                                        R"("issuer_organization":"Завод"})",
                                                        "raw 1"));
  service.enqueue(mock::kProxyPath,
                  mock::proxy_success(R"({"document_number":"13","material_name":" Бетон В25 "})", "raw 2"));
  auto result = run("DOC-000001");
  ASSERT_TRUE(result) << result.error();

  auto log = service.requests(mock::kProxyPath);
  ASSERT_EQ(log.size(), 2u);
  for (int i = 1; i <= 2; ++i) {
    const std::string key = document_page_request_key("DOC-000001", static_cast<uint32_t>(i),
                                                      request_fingerprint("3_Материалы", page_url(i)));
    EXPECT_EQ(log[i - 1].header("Idempotency-Key"), key);
    EXPECT_EQ(log[i - 1].body, serialize_proxy_request(page_image_request("3_Материалы", page_url(i), key, workplace)));
  }

  const records::Document d = stored("DOC-000001");
  EXPECT_EQ(d.doc_number, "12");
  EXPECT_EQ(d.doc_type, "Паспорт");
  EXPECT_EQ(d.manufacturer, "Завод");
  EXPECT_EQ(d.material_name, " Бетон В25 ");
  EXPECT_EQ(d.status, "recognized");
  EXPECT_EQ(d.ocr_raw, "raw 1\n\nraw 2");
  EXPECT_EQ(d.ocr_confidence, 1.0);
  EXPECT_EQ((*catalogue::get_group(project.conn(), "M-000001"))->name, "Бетон В25");
  EXPECT_EQ(result->document.updated_at, read_at_start);  // the answer keeps the value read at the start
  EXPECT_NE(d.updated_at, read_at_start);
}

// workplace is reset, so the protocols request must omit the workplace_code key entirely. The
// document with no group is sent under the materials section, and its issuer lands in
// manufacturer, while the protocols document fills organization.
TEST_F(DocumentRun, SectionOfTheGroupOrMaterials) {
  add_document("DOC-000001", "P-000001", 1);
  add_document("DOC-000002", std::nullopt, 1);
  store_token("tok");
  workplace.reset();
  for (const char* id : {"DOC-000001", "DOC-000002"}) {
    service.enqueue(mock::kProxyPath, mock::proxy_success(R"({"issuer_organization":"Лаборатория"})"));
    ASSERT_TRUE(run(id)) << id;
  }
  auto log = service.requests(mock::kProxyPath);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].body.find("\"section_id\":\"2_Протоколы\""), std::string::npos);
  EXPECT_EQ(log[0].body.find("workplace_code"), std::string::npos);
  EXPECT_NE(log[1].body.find("\"section_id\":\"3_Материалы\""), std::string::npos);
  EXPECT_EQ(stored("DOC-000001").organization, "Лаборатория");
  EXPECT_EQ(stored("DOC-000002").manufacturer, "Лаборатория");
}

TEST_F(DocumentRun, FailuresLeaveTheRowUnchanged) {
  add_document("DOC-000001", "M-000001", 2);
  const records::Document before = stored("DOC-000001");

  // No token: refused after the files were read, before any request.
  EXPECT_EQ(run("DOC-000001").error(), kTokenNeeded);
  store_token("tok");

  // The second page fails: nothing is stored, the group keeps its name.
  service.enqueue(mock::kProxyPath, mock::proxy_success(R"({"material_name":"Бетон"})"));
  // Page 1 succeeds, but the 429 on page 2 ends the run with the gateway's message, and page 1's
  // material is not applied.
  service.enqueue(mock::kProxyPath, mock::gateway_error(429, "rate_limited", "Слишком много запросов"));
  EXPECT_EQ(run("DOC-000001").error(), "Слишком много запросов");

  // No page yields metadata: the last error text, else the fixed text.
  service.reset();
  // The third argument gives each page an error text instead of metadata. Only the last one, from
  // page 2, is reported.
  service.enqueue(mock::kProxyPath, mock::proxy_success("", std::nullopt, "E1"));
  service.enqueue(mock::kProxyPath, mock::proxy_success("\"not an object\"", std::nullopt, "E2"));
  EXPECT_EQ(run("DOC-000001").error(), "E2");
  service.reset();
  // A null result and a number where text is expected both count as no metadata, so the fixed text
  // is returned.
  service.enqueue(mock::kProxyPath, mock::proxy_success("null"));
  service.enqueue(mock::kProxyPath, mock::proxy_success(R"({"document_number":125})"));
  EXPECT_EQ(run("DOC-000001").error(), kNothingRecognized);

  // None of the failures above wrote anything: status, number, updated_at and the group name are
  // as before.
  const records::Document after = stored("DOC-000001");
  EXPECT_EQ(after.status, before.status);
  EXPECT_EQ(after.doc_number, before.doc_number);
  EXPECT_EQ(after.updated_at, before.updated_at);
  EXPECT_EQ((*catalogue::get_group(project.conn(), "M-000001"))->name, "Поставка");
}

TEST_F(DocumentRun, EdgesOfTheDocument) {
  // An unknown id fails at the gather step, before any file is read.
  EXPECT_EQ(run("DOC-000404").error(), kDocumentNotFound);

  add_document("DOC-000001", std::nullopt, 0);
  store_token("tok");
  // Zero pages end with the no-result text, and no request is made.
  EXPECT_EQ(run("DOC-000001").error(), kNothingRecognized);
  EXPECT_TRUE(service.requests().empty());

  // A missing page file fails with its read error even without a token.
  add_document("DOC-000002", std::nullopt, 1);
  // Clearing the secrets shows that the missing file is reported before the token is ever looked
  // up.
  secrets.entries.clear();
  std::filesystem::remove(project.root() / "3_Материалы/_Входящие/DOC-000002_1.png");
  auto result = run("DOC-000002");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error(), kTokenNeeded);
  EXPECT_NE(result.error().find("os error 2"), std::string::npos) << result.error();
}

// An empty object still counts as recognized. Mapped fields such as doc_number are cleared,
// ocr_raw stays unset with no raw text given, and the group keeps its name since no material came
// back.
TEST_F(DocumentRun, AnEmptyObjectClearsTheMappedFields) {
  add_document("DOC-000001", "M-000001", 1);
  store_token("tok");
  service.enqueue(mock::kProxyPath, mock::proxy_success("{}"));
  ASSERT_TRUE(run("DOC-000001"));
  const records::Document d = stored("DOC-000001");
  EXPECT_EQ(d.doc_number, std::nullopt);
  EXPECT_EQ(d.status, "recognized");
  EXPECT_EQ(d.ocr_raw, std::nullopt);
  EXPECT_EQ((*catalogue::get_group(project.conn(), "M-000001"))->name, "Поставка");
}

TEST_F(DocumentRun, EachPageIsKeyedAndSentAsBeforeWhileTheNextIsMadeAhead) {
  add_document("DOC-000001", "M-000001", 5);
  store_token("tok");
  // The workplace code is read for each page: absent, escaped and changed ones land in the body
  // made ahead without it.
  const std::vector<std::optional<std::string>> codes = {"A-1", std::nullopt, "B \"2\"", "A-1", std::nullopt};
  // Counts the callback's calls. at() below bounds them to the five listed codes.
  std::size_t asked = 0;
  auto target = gather_document(project.conn(), "DOC-000001");
  ASSERT_TRUE(target) << target.error();
  auto urls = read_page_data_urls(project.root().string(), target->pages);
  ASSERT_TRUE(urls) << urls.error();
  // Captured by reference, so each page's read takes the next code and the count is visible after
  // the run.
  RecognitionServices services{client, secrets, settings, [&] { return codes.at(asked++); }};
  // Comparing the thread count before and after shows that the work done ahead for the next page
  // leaves no thread running.
  const std::size_t threads = testsupport::thread_count();
  auto result = recognize_pages(services, *target, *urls);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(testsupport::thread_count(), threads);
  // Exactly one workplace read per page, no more and no fewer.
  EXPECT_EQ(asked, codes.size());

  auto log = service.requests(mock::kProxyPath);
  ASSERT_EQ(log.size(), codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const int page = static_cast<int>(i + 1);
    const std::string key = document_page_request_key("DOC-000001", static_cast<uint32_t>(page),
                                                      request_fingerprint("3_Материалы", page_url(page)));
    EXPECT_EQ(log[i].header("Idempotency-Key"), key) << page;
    // Each body must carry the code read for its own page: absent for pages 2 and 5, escaped
    // quotes for page 3.
    EXPECT_EQ(log[i].body, serialize_proxy_request(page_image_request("3_Материалы", page_url(page), key, codes[i])))
        << page;
  }
}

// A failed page ends the run at once. Pages after it are not posted, and no helper thread outlives
// the call, in both parts of the test.
TEST_F(DocumentRun, AFailureOnAPageEndsTheRunThereWithNoThreadLeft) {
  add_document("DOC-000001", "M-000001", 4);
  store_token("tok");
  const std::size_t threads = testsupport::thread_count();

  // The service fails the second page: the third, already made ahead, is never posted.
  service.enqueue(mock::kProxyPath, mock::proxy_success(R"({"material_name":"Бетон"})"));
  service.enqueue(mock::kProxyPath, mock::gateway_error(500, "internal", "Сбой"));
  EXPECT_EQ(run("DOC-000001").error(), "Сбой");
  EXPECT_EQ(service.requests(mock::kProxyPath).size(), 2u);
  EXPECT_EQ(testsupport::thread_count(), threads);

  // The token goes while the second page is out: the third page's attempt reads none and the
  // run ends before posting it, with the fourth page's body in the making.
  service.reset();
  // Calls recognize_pages directly, without the store step, so the document row can only still be
  // pending.
  auto target = gather_document(project.conn(), "DOC-000001");
  ASSERT_TRUE(target) << target.error();
  auto urls = read_page_data_urls(project.root().string(), target->pages);
  ASSERT_TRUE(urls) << urls.error();
  int asked = 0;
  RecognitionServices services{client, secrets, settings, [&] {
                                 // Only the second workplace read removes the token, so the first
                                 // two pages post normally.
                                 if (++asked == 2) secrets.entries.clear();
                                 return workplace;
                               }};
  auto result = recognize_pages(services, *target, *urls);
  ASSERT_FALSE(result);
  // The error is whatever the store itself returns for a missing entry, passed through unchanged.
  EXPECT_EQ(result.error(), load_auth_token(secrets).error());
  EXPECT_EQ(service.requests(mock::kProxyPath).size(), 2u);
  EXPECT_EQ(testsupport::thread_count(), threads);
  EXPECT_EQ(stored("DOC-000001").status, "pending");
}
