// The smart-import commands through the driver: a batch prepared from files, pages recognised by
// hand, composed, edited, filed into the catalogue and exported; refusals of filed batches.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/driver_process.hpp"
#include "tests/support/pdf_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using drivertest::run_driver;
using nlohmann::json;

// Builds one request line for the driver: an object with the command name and its args, serialised
// and ended with a newline, so concatenating several calls gives a script the driver answers in
// order.
std::string call(const std::string& cmd, const json& args) { return json{{"cmd", cmd}, {"args", args}}.dump() + "\n"; }

// Returns a complete recognition object: every optional field is present as null, and an empty
// type, number or material becomes null rather than an empty string. The driver refuses a
// recognition that lacks a field, as answer 16 in the first test shows for an object without
// `warnings`.
json recognition(const std::string& role, const std::string& type, const std::string& number,
                 const std::string& material) {
  json r = json::object();
  for (const char* k :
       {"document_date_from", "document_date_to", "issuer_organization", "manufacturer", "customer", "batch_number",
        "gost_tu", "sheet_number", "revision_number", "page_number_hint", "is_continuation", "is_appendix", "rotation"})
    r[k] = nullptr;
  r["page_role"] = role;
  r["document_type"] = type.empty() ? json(nullptr) : json(type);
  r["document_number"] = number.empty() ? json(nullptr) : json(number);
  r["material_name"] = material.empty() ? json(nullptr) : json(material);
  r["confidence"] = 0.9;
  r["warnings"] = json::array();
  return r;
}

struct Answers {
  std::vector<json> lines;
  const json& operator[](size_t i) const { return lines.at(i); }
};

// Keeps only the answers and drops lines carrying an `event` key, so answer i belongs to the i-th
// call of the script.
Answers answers(const drivertest::DriverRun& run) {
  Answers out;
  for (const auto& line : run.lines) {
    json j = json::parse(line);
    if (j.contains("event")) continue;
    out.lines.push_back(std::move(j));
  }
  return out;
}

class SmartCommands : public ::testing::Test {
 protected:
  // Each test gets a three-page colour PDF and a file that is only a PNG signature followed by
  // text. Prepared in the order photo then packet, these give four page candidates: pc0001 for the
  // photo and pc0002 to pc0004 for the packet's pages.
  void SetUp() override {
    fs::create_directories(picked_.path());
    testpdf::Builder b;
    testpdf::colour_pages(b, 3);
    testpdf::write_file(picked_.path() / "packet.pdf", b.build().bytes);
    testpdf::write_file(picked_.path() / "photo.png", "\x89PNG\r\n\x1a\n image");
  }
  // Starts the driver on this test's own temporary project, feeds it the whole script on its input
  // and returns once it exits.
  drivertest::DriverRun run(const std::string& input) {
    return run_driver({"--project", project_.path().string()}, input);
  }
  testsupport::TempDir project_;
  testsupport::TempDir picked_;
};

TEST_F(SmartCommands, ABatchIsPreparedComposedEditedAndFiledIntoTheCatalogue) {
  const std::string b = "SB-000001";
  // For example, pc(3) is "SB-000001-pc0003". The padding is fixed, so the helper gives the right
  // id only for single-digit n.
  auto pc = [&](int n) { return b + "-pc000" + std::to_string(n); };
  std::string input =
      call("prepare_smart_batch",
           {{"sectionId", "3_Материалы"},
            {"filePaths", {(picked_.path() / "photo.png").string(), (picked_.path() / "packet.pdf").string()}}}) +
      call("update_smart_candidate_recognition",
           {{"candidateId", pc(1)}, {"recognition", recognition("title", "Акт", "7", "Бетон В25")}}) +
      call("update_smart_candidate_recognition",
           {{"candidateId", pc(2)}, {"recognition", recognition("title", "паспорт", "12", "Бетон В25")}}) +
      call("update_smart_candidate_recognition",
           {{"candidateId", pc(3)}, {"recognition", recognition("continuation", "", "", "")}}) +
      call("update_smart_candidate_recognition",
           {{"candidateId", pc(4)}, {"recognition", recognition("continuation", "", "", "")}}) +
      call("compose_smart_batch", {{"batchId", b}}) +                                            // 5
      call("move_smart_pages_to_document_draft", {{"batchId", b}, {"candidateIds", {pc(4)}}}) +  // 6
      call("compose_smart_batch_as_single_supply", {{"batchId", b}}) +                           // 7
      call("list_smart_batches", json::object()) +                                               // 8
      call("confirm_smart_batch", {{"batchId", b}}) +                                            // 9
      call("confirm_smart_batch", {{"batchId", b}}) +                                            // 10
      call("compose_smart_batch", {{"batchId", b}}) +                                            // 11
      call("update_smart_candidate_recognition",
           {{"candidateId", pc(1)}, {"recognition", recognition("title", "Акт", "8", "")}}) +    // 12
      call("discard_smart_batch", {{"batchId", b}}) +                                            // 13
      call("list_smart_batches", json::object()) +                                               // 14
      call("get_smart_batch", {{"batchId", "SB-000404"}}) +                                      // 15
      call("update_smart_document_draft", {{"draftId", "x"}, {"recognition", json::object()}});  // 16
  auto result = run(input);
  ASSERT_EQ(result.status, 0) << result.err;
  auto a = answers(result);
  // Seventeen calls give seventeen answers once events are dropped.
  ASSERT_EQ(a.lines.size(), 17u) << result.err;
  // Calls 0 to 9 must all succeed, and the refusals that follow are checked one by one below.
  for (size_t i = 0; i <= 9; ++i) ASSERT_TRUE(a[i]["ok"].get<bool>()) << i << ": " << a[i].dump();

  const json& batch = a[0]["value"];
  EXPECT_EQ(batch["id"], b);
  EXPECT_EQ(batch["status"], "prepared");
  // With no file name in it, the summary counts the files, unlike the one-file batch in the second
  // test.
  EXPECT_EQ(batch["source_summary"], "2 файлов");
  EXPECT_EQ(batch["document_kind_reason_codes"], json::array());

  const json& composed = a[5]["value"];
  ASSERT_EQ(composed["documents"].size(), 2u);
  // The passport's title page pc0002 takes both continuation pages after it, while the photo's act
  // stands as its own document.
  EXPECT_EQ(composed["documents"][1]["page_candidate_ids"], json({pc(2), pc(3), pc(4)}));
  ASSERT_EQ(composed["supplies"].size(), 1u);  // one material, no dates
  EXPECT_EQ(composed["confirmed_group_ids"], json::array());

  const json& moved = a[6]["value"];
  // Moving pc0004 out opens a third draft, numbered dd0003 after the two that composing made.
  ASSERT_EQ(moved["documents"].size(), 3u);
  EXPECT_EQ(moved["documents"][2]["id"], b + "-dd0003");
  // Composing as a single supply places all three drafts, including the new one, in the one
  // supply.
  EXPECT_EQ(moved["supplies"][0]["document_draft_ids"], json({b + "-dd0001", b + "-dd0002", b + "-dd0003"}));

  // After call 7 the batch is still listed, and its status is composed.
  EXPECT_EQ(a[8]["value"].size(), 1u);
  EXPECT_EQ(a[8]["value"][0]["status"], "composed");

  const json& filed = a[9]["value"];
  ASSERT_EQ(filed["confirmed_group_ids"].size(), 1u);
  // Filing gives one group and a catalogue document for each of the three drafts, numbered in
  // draft order.
  EXPECT_EQ(filed["confirmed_document_ids"], json({"DOC-000001", "DOC-000002", "DOC-000003"}));
  // Pages 1-2 of the packet are its first two pages only: each is a PDF of its own.
  EXPECT_TRUE(fs::exists(project_.path() / "3_Материалы/M001/DOC-000002_page_01.pdf"));
  EXPECT_TRUE(fs::exists(project_.path() / "3_Материалы/M001/DOC-000003_page_01.pdf"));
  // The photo keeps its own extension when filed.
  EXPECT_TRUE(fs::exists(project_.path() / "3_Материалы/M001/DOC-000001_page_01.png"));
  // The batch's working folder under the section inbox is removed once the batch is confirmed.
  EXPECT_FALSE(fs::exists(project_.path() / "3_Материалы/_Входящие/_smart/SB-000001"));

  // After confirmation a second confirm, a compose and a recognition edit are all refused with the
  // same text.
  EXPECT_EQ(a[10]["error"], "Batch already confirmed");
  EXPECT_EQ(a[11]["error"], "Batch already confirmed");
  EXPECT_EQ(a[12]["error"], "Batch already confirmed");
  EXPECT_EQ(a[13]["error"], "Cannot discard confirmed batch");
  // A confirmed batch no longer appears in the list.
  EXPECT_EQ(a[14]["value"], json::array());
  // An unknown batch id is answered with a null value, not an error.
  EXPECT_EQ(a[15]["value"], nullptr);
  // Argument checking names the missing field of an empty recognition before any lookup of the
  // draft id.
  EXPECT_EQ(a[16]["error"],
            "invalid args `recognition` for command `update_smart_document_draft`: missing field `warnings`");

  // The export ran after the confirmation.
  const std::string exported = testsupport::read_file(project_.path() / "database" / "export.json");
  // The export file is written by the confirmation and mentions the filed documents.
  EXPECT_NE(exported.find("DOC-000002"), std::string::npos);
}

// A one-photo batch that is never given a recognition.
TEST_F(SmartCommands, DiscardAndGuards) {
  std::string input = call("prepare_smart_batch",
                           {{"sectionId", "1_Схемы"}, {"filePaths", {(picked_.path() / "photo.png").string()}}}) +
                      call("compose_smart_batch", {{"batchId", "SB-000001"}}) +
                      call("confirm_smart_batch", {{"batchId", "SB-000001"}}) +
                      call("discard_smart_batch", {{"batchId", "SB-000001"}}) +
                      call("discard_smart_batch", {{"batchId", "SB-000001"}}) +
                      call("compose_smart_batch_as_separate_supplies", {{"batchId", "SB-000001"}}) +
                      call("get_smart_batch_candidates", {{"batchId", "SB-000001"}}) +
                      call("get_smart_batch_composition", {{"batchId", "SB-000404"}}) +
                      call("prepare_smart_batch", {{"sectionId", "1_Схемы"}, {"filePaths", json::array()}}) +
                      call("move_smart_pages_to_document_draft",
                           {{"batchId", "SB-000001"}, {"candidateIds", json::array()}, {"targetDraftId", nullptr}});
  auto result = run(input);
  ASSERT_EQ(result.status, 0) << result.err;
  auto a = answers(result);
  ASSERT_EQ(a.lines.size(), 10u) << result.err;
  EXPECT_EQ(a[0]["value"]["source_summary"], "photo.png (1 файл)");
  // With no recognised page there is no document, so composing is refused and the batch stays
  // prepared.
  EXPECT_EQ(a[1]["error"], "Нет документов для создания поставки");
  // The refusal names the current status, here prepared.
  EXPECT_EQ(a[2]["error"], "Batch must be composed first, current status: prepared");
  // A discard succeeds on a prepared batch.
  EXPECT_EQ(a[3]["value"], nullptr);
  // A second discard is accepted again with a null value rather than refused.
  EXPECT_EQ(a[4]["value"], nullptr);
  // Composing a discarded batch is refused, while reading its candidates below gives an empty
  // list.
  EXPECT_EQ(a[5]["error"], "Batch already discarded");
  EXPECT_EQ(a[6]["value"], json::array());
  // Unlike get_smart_batch, the composition query refuses an unknown id with an error.
  EXPECT_EQ(a[7]["error"], "Batch not found: SB-000404");
  EXPECT_EQ(a[8]["error"], "No files provided");
  // An empty page selection is refused before the batch's status or the target draft is looked at.
  EXPECT_EQ(a[9]["error"], "Не выбраны страницы для переноса");
  // Discarding also removes the working folder.
  EXPECT_FALSE(fs::exists(project_.path() / "1_Схемы/_Входящие/_smart/SB-000001"));
}

// Without a project, each command answers with its guard text instead of failing the driver.
TEST(SmartCommandsWithoutProject, AnswerTheGuardTexts) {
  std::string input = call("list_smart_batches", json::object()) +
                      call("confirm_smart_batch", {{"batchId", "SB-000001"}}) +
                      call("compose_smart_batch", {{"batchId", "SB-000001"}});
  // No --project argument is given, so the driver holds no database.
  auto result = run_driver({}, input);
  ASSERT_EQ(result.status, 0) << result.err;
  auto a = answers(result);
  ASSERT_EQ(a.lines.size(), 3u);
  // Listing and composing report the database, but confirming reports the project.
  EXPECT_EQ(a[0]["error"], "DB not initialized");
  EXPECT_EQ(a[1]["error"], "Project not initialized");
  EXPECT_EQ(a[2]["error"], "DB not initialized");
}

}  // namespace
