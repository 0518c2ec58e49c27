// The account and recognition commands end to end: quobel-driver against the mock service, with
// the file secret store, a private settings folder and a stand-in disk serial.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "common/sqlite.hpp"
#include "core/catalogue/document_store.hpp"
#include "core/recognition/auth_token.hpp"
#include "tests/app/driver_process.hpp"
#include "tests/peers/mock_service.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

// Points the driver process at the mock service, a file-backed secret store under a temporary
// folder, a private config folder, a fixed disk serial and the update-check addresses, all through
// the environment the driver inherits. TearDown removes each variable, so later tests in the
// process start without them.
class DriverRecognition : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SCAN_GATEWAY_URL", service.base_url().c_str(), 1);
    ::setenv("QUOBEL_SECRET_STORE", ("file:" + token_file().string()).c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    ::setenv("QUOBEL_DISK_SERIAL", "abc", 1);
    ::setenv("QUOBEL_VERSION_CHECK_URL", (service.base_url() + "/checkversion?product_id=13327").c_str(), 1);
    ::setenv("QUOBEL_DOWNLOAD_URL", "https://example.test/download/zt-scan/", 1);
  }
  void TearDown() override {
    for (const char* name : {"SCAN_GATEWAY_URL", "QUOBEL_SECRET_STORE", "XDG_CONFIG_HOME", "QUOBEL_DISK_SERIAL",
                             "QUOBEL_VERSION_CHECK_URL", "QUOBEL_DOWNLOAD_URL"})
      ::unsetenv(name);
  }

  std::filesystem::path token_file() const { return home.path() / "token.bin"; }
  // Where the driver writes settings, under the XDG_CONFIG_HOME set in SetUp.
  std::filesystem::path settings_file() const { return home.path() / "config" / "quobel" / "settings.json"; }

  // One JSON command per line on the driver's standard input, each ending in a line feed.
  static std::string calls(std::initializer_list<std::string> lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
  }

  testsupport::TempDir home;
  mock::MockService service;
};

}  // namespace

// Without a token, the existence check answers false. The other three commands return the store's
// not-found error, and get_balance sends nothing.
TEST_F(DriverRecognition, TokenCommandsWithoutAToken) {
  auto run = drivertest::run_driver(
      {}, calls({R"({"cmd":"get_auth_token_exists","args":{}})", R"({"cmd":"get_auth_token","args":{}})",
                 R"({"cmd":"delete_auth_token","args":{}})", R"({"cmd":"get_balance","args":{}})"}));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string none = R"({"ok":false,"error":"No matching entry found in secure storage"})";
  EXPECT_EQ(run.lines, (std::vector<std::string>{R"({"ok":true,"value":false})", none, none, none}));
  EXPECT_TRUE(service.requests(mock::kBalancePath).empty());
}

// Asynchronous commands run side by side (answers still come in call order), so a call that
// depends on an earlier one goes into the next run of the driver.
TEST_F(DriverRecognition, SetCheckAndDeleteTheToken) {
  // Both answers are used: the first by the valid set, the second by get_balance in the next run,
  // where -3 is reported as 0. The second set in this run fails on its missing argument and never
  // reaches the service.
  service.enqueue(mock::kBalancePath, mock::balance_answer(7));
  service.enqueue(mock::kBalancePath, mock::balance_answer(-3));
  auto run = drivertest::run_driver({}, calls({R"({"cmd":"set_auth_token","args":{"token":"  секрет-1\n"}})",
                                               R"({"cmd":"set_auth_token","args":{}})"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      run.lines,
      (std::vector<std::string>{
          R"({"ok":true,"value":null})",
          R"({"ok":false,"error":"invalid args `token` for command `set_auth_token`: command set_auth_token missing required key token"})"}));
  // The stored file holds the blob of the trimmed token.
  EXPECT_EQ(testsupport::read_file(token_file()), recognition::token_to_blob("секрет-1"));
  // Standard error is gathered across runs, so the final checks cover every run for leaked token
  // text.
  std::string err = run.err;

  run = drivertest::run_driver(
      {}, calls({R"({"cmd":"get_auth_token","args":{}})", R"({"cmd":"get_auth_token_exists","args":{}})",
                 R"({"cmd":"get_balance","args":{}})"}));
  EXPECT_EQ(run.lines, (std::vector<std::string>{R"({"ok":true,"value":"секрет-1"})", R"({"ok":true,"value":true})",
                                                 R"({"ok":true,"value":0})"}));
  err += run.err;

  // A token with a line feed is refused before anything is sent, and the stored one stays.
  run = drivertest::run_driver({}, calls({R"({"cmd":"set_auth_token","args":{"token":"bad\ntoken"}})"}));
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{
                R"({"ok":false,"error":"Не удалось подключиться к сервису распознавания. Повторите позже."})"}));
  err += run.err;
  run = drivertest::run_driver({}, calls({R"({"cmd":"get_auth_token","args":{}})"}));
  EXPECT_EQ(run.lines, (std::vector<std::string>{R"({"ok":true,"value":"секрет-1"})"}));

  // Two balance requests in all: from the first set and from get_balance. The line-feed token sent
  // nothing.
  auto balance = service.requests(mock::kBalancePath);
  ASSERT_EQ(balance.size(), 2u);
  EXPECT_EQ(balance[0].header("Authorization"), "Bearer секрет-1");
  EXPECT_EQ(err.find("секрет"), std::string::npos);
  EXPECT_EQ(err.find("bad"), std::string::npos);

  run = drivertest::run_driver({}, calls({R"({"cmd":"delete_auth_token","args":{}})"}));
  EXPECT_EQ(run.lines, (std::vector<std::string>{R"({"ok":true,"value":null})"}));
  run = drivertest::run_driver({}, calls({R"({"cmd":"get_auth_token_exists","args":{}})"}));
  EXPECT_EQ(run.lines, (std::vector<std::string>{R"({"ok":true,"value":false})"}));
}

// A plain-text body with a trailing line feed yields "1.0.19", compared with the driver's own
// 1.0.18. Because the mock's URL follows it, only the start of the failure text for a 404 is
// checked.
TEST_F(DriverRecognition, UpdateCheck) {
  mock::Answer newer = mock::json_answer(200, "1.0.19\n");
  newer.content_type = "text/plain";
  service.enqueue(mock::kVersionPath, newer);
  auto run = drivertest::run_driver({}, calls({R"({"cmd":"check_app_version","args":{}})"}));
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           R"({"ok":true,"value":{"current_version":"1.0.18","latest_version":"1.0.19",)"
                           R"("update_available":true,"download_url":"https://example.test/download/zt-scan/"}})"}));
  service.enqueue(mock::kVersionPath, mock::json_answer(404, "no"));
  run = drivertest::run_driver({}, calls({R"({"cmd":"check_app_version","args":{}})"}));
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0].rfind(R"({"ok":false,"error":"HTTP status client error (404 Not Found) for url ()", 0), 0u)
      << run.lines[0];
}

TEST_F(DriverRecognition, TheStartUpHookStoresTheWorkplaceCode) {
  // Empty input still runs the start-up hook. The expected code is what the hook derives from the
  // serial set in SetUp.
  auto run = drivertest::run_driver({}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(testsupport::read_file(settings_file()), "{\n  \"workplace_code\": \"9001-5098-3CD2-4FB0\"\n}");

  ::setenv("QUOBEL_DISK_SERIAL", "", 1);
  // The file is removed first, so the second run must rewrite it. An empty serial gives "error" as
  // the code.
  std::filesystem::remove(settings_file());
  run = drivertest::run_driver({}, "");
  EXPECT_EQ(testsupport::read_file(settings_file()), "{\n  \"workplace_code\": \"error\"\n}");
}

TEST_F(DriverRecognition, RecognizeADocument) {
  const auto root = home.path() / "project";
  {
    // The database handle lives only in this block, so it is closed before the driver opens the
    // project.
    auto database = testsupport::open_migrated_project(root);
    ASSERT_TRUE(common::sql::execute(database.conn(), "INSERT INTO groups (id, section_id, name) VALUES (?1, ?2, ?3)",
                                     std::string("M-000001"), std::string("3_Материалы"), std::string("Поставка")));
    records::Document d;
    d.id = "DOC-000001";
    d.group_id = "M-000001";
    d.status = "pending";
    records::DocumentPage p;
    p.id = "DOC-000001-p01";
    p.document_id = d.id;
    p.page_num = 1;
    p.filename = "scan.png";
    p.stored_path = "3_Материалы/M001/scan.png";
    testsupport::write_file(root / p.stored_path, std::string("\x89PNG\r\n\x1a\n", 8));
    ASSERT_TRUE(catalogue::insert_document_with_pages(database.conn(), d, {p}));
  }
  // The settings file is written here, so the request must carry this workplace code.
  testsupport::write_file(settings_file(), "{\n  \"workplace_code\": \"9001-5098-3CD2-4FB0\"\n}");
  testsupport::write_file(token_file(), recognition::token_to_blob("tok"));
  service.enqueue(mock::kProxyPath, mock::proxy_success(R"({"document_type":"паспорт качества","document_number":"77",)"
                                                        R"("material_name":"Арматура А500С"})",
                                                        "сырой ответ"));
  // Never served: the unknown id fails before any request, as the single logged post below shows.
  service.enqueue(mock::kProxyPath, mock::gateway_error(402, "no_balance", "x"));

  auto run = drivertest::run_driver({"--project", root.string()},
                                    calls({R"({"cmd":"recognize_document","args":{"docId":"DOC-000001"}})",
                                           R"({"cmd":"recognize_document","args":{"docId":"DOC-000404"}})"}));
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.lines.size(), 2u);
  auto answer = nlohmann::json::parse(run.lines[0]);
  ASSERT_TRUE(answer["ok"].get<bool>()) << run.lines[0];
  EXPECT_EQ(answer["value"]["doc_type"], "Паспорт качества");
  EXPECT_EQ(answer["value"]["doc_number"], "77");
  EXPECT_EQ(answer["value"]["status"], "recognized");
  EXPECT_EQ(answer["value"]["ocr_raw"], "сырой ответ");
  EXPECT_EQ(run.lines[1], R"({"ok":false,"error":"Document not found"})");
  // The group was renamed from the recognized material, and a new driver run sees the stored
  // change.
  run = drivertest::run_driver({"--project", root.string()},
                               calls({R"({"cmd":"list_groups","args":{"sectionId":"3_Материалы"}})"}));
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_NE(run.lines[0].find("Арматура А500С"), std::string::npos) << run.lines[0];

  auto log = service.requests(mock::kProxyPath);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].body.find(R"("workplace_code":"9001-5098-3CD2-4FB0")"), std::string::npos);
  EXPECT_EQ(log[0].header("Authorization"), "Bearer tok");
  // The export ran after the change.
  EXPECT_TRUE(std::filesystem::exists(root / "database" / "export.json"));
}

namespace {

// A pending document of one page in a new project under `home`; its folder.
std::filesystem::path pending_document(const testsupport::TempDir& home) {
  // EXPECT is used instead of ASSERT because gtest's ASSERT macros need a function returning void.
  // The handle closes on return, before any driver run.
  const auto root = home.path() / "project";
  auto database = testsupport::open_migrated_project(root);
  EXPECT_TRUE(common::sql::execute(database.conn(), "INSERT INTO groups (id, section_id, name) VALUES (?1, ?2, ?3)",
                                   std::string("M-000001"), std::string("3_Материалы"), std::string("Поставка")));
  records::Document d;
  d.id = "DOC-000001";
  d.group_id = "M-000001";
  d.status = "pending";
  records::DocumentPage p;
  p.id = "DOC-000001-p01";
  p.document_id = d.id;
  p.page_num = 1;
  p.filename = "scan.png";
  p.stored_path = "3_Материалы/M001/scan.png";
  testsupport::write_file(root / p.stored_path, std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_TRUE(catalogue::insert_document_with_pages(database.conn(), d, {p}));
  return root;
}

const std::string kRecognize = R"({"cmd":"recognize_document","args":{"docId":"DOC-000001"}})";

}  // namespace

// A reply far past any real answer, well-formed or without end, ends the command with the
// connection error: the driver's memory stays bounded and nothing of the reply is stored.
TEST_F(DriverRecognition, AnOversizedReplyIsRefusedAndNothingOfItIsStored) {
  // Both pad values must produce the same connection error, naming the proxy URL. The driver's
  // peak resident memory has to stay under 200 * 1024 KB, which is 200 MiB, with no answer stored.
  const auto root = pending_document(home);
  testsupport::write_file(token_file(), recognition::token_to_blob("tok"));
  const std::string refused = R"({"ok":false,"error":"Ошибка подключения: response body too large for url ()" +
                              service.base_url() + "/api/proxy)\"}";
  // 64LL << 20 is 67,108,864 bytes of padding, and the two values cover the two reply shapes
  // described above the test.
  for (long long pad : {64LL << 20, -1LL}) {
    service.reset();
    mock::Answer huge = mock::proxy_success(R"({"document_number":"77"})", "сырой ответ");
    huge.pad_bytes = pad;
    service.enqueue(mock::kProxyPath, huge);
    auto run = drivertest::run_driver({"--project", root.string()}, calls({kRecognize}), "120");
    EXPECT_EQ(run.lines, std::vector<std::string>{refused}) << pad << run.err;
    EXPECT_LT(run.max_rss_kb, 200 * 1024) << pad;
  }
  // A fresh run lists the document unchanged: still pending, with null ocr_raw and doc_number.
  auto run = drivertest::run_driver({"--project", root.string()},
                                    calls({R"({"cmd":"list_documents","args":{"groupId":"M-000001"}})"}));
  ASSERT_EQ(run.lines.size(), 1u) << run.err;
  auto listed = nlohmann::json::parse(run.lines[0]);
  ASSERT_EQ(listed["value"].size(), 1u) << run.lines[0];
  EXPECT_EQ(listed["value"][0]["status"], "pending");
  EXPECT_TRUE(listed["value"][0]["ocr_raw"].is_null()) << run.lines[0];
  EXPECT_TRUE(listed["value"][0]["doc_number"].is_null()) << run.lines[0];
}

// One byte every 100 ms (about 17 s for the whole reply) never trips the stall limit; the overall
// limit, set short here, answers the command instead of leaving it unanswered.
TEST_F(DriverRecognition, AReplyThatTricklesEndsAtTheOverallLimit) {
  const auto root = pending_document(home);
  testsupport::write_file(token_file(), recognition::token_to_blob("tok"));
  mock::Answer trickle = mock::proxy_success(R"({"document_number":"77"})", "сырой ответ");
  trickle.trickle_ms = 100;
  service.enqueue(mock::kProxyPath, trickle);
  // QUOBEL_PROXY_TIMEOUT_MS=3000 passed to the driver shortens the overall limit to 3 s, well
  // under the reply's full duration, so the command gets a timeout error instead of waiting.
  auto run = drivertest::run_driver({"--project", root.string()}, calls({kRecognize}), "120",
                                    {"QUOBEL_PROXY_TIMEOUT_MS=3000"});
  ASSERT_EQ(run.lines.size(), 1u) << run.err;
  EXPECT_EQ(run.lines[0].rfind(R"({"ok":false,"error":"Ошибка )", 0), 0u) << run.lines[0];
  EXPECT_NE(run.lines[0].find("Timeout was reached"), std::string::npos) << run.lines[0];
}
