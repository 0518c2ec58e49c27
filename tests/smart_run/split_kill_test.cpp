// A run of a batch with a big PDF, killed (SIGKILL) right after each file-system change or commit
// of quobel-driver in turn, then run again to its end against the mock service. Whatever the
// moment of the kill, the file's candidates are found all on the whole PDF or all on their page
// files, the next run sends each page as a file of that page alone, and the batch ends with every
// candidate on its own page file and nothing else left in its working folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "core/catalogue/migrations.hpp"
#include "core/pdf/page_count.hpp"
#include "core/project/project_paths.hpp"
#include "core/recognition/auth_token.hpp"
#include "core/smart/smart_store.hpp"
#include "tests/app/driver_process.hpp"
#include "tests/peers/mock_service.hpp"
#include "tests/smart_run/run_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Far more kill points than the run reaches; a probe that gets this far is stuck.
constexpr int kMostKillPoints = 200;
constexpr int kPages = 3;
// A section without the PDF preflight: a PDF of several pages goes the big-PDF road.
const std::string kSchemes = "1_Схемы";

std::vector<records::SmartPageCandidate> candidates_of(const fs::path& root, const std::string& batch) {
  auto database = catalogue::open_project_database(project::database_file_path(root).string());
  if (!database) throw std::runtime_error(database.error());
  auto list = smart::list_batch_candidates(database->conn(), batch);
  if (!list) throw std::runtime_error(list.error());
  return *list;
}

class SplitKill : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SCAN_GATEWAY_URL", service.base_url().c_str(), 1);
    ::setenv("QUOBEL_SECRET_STORE", ("file:" + (home.path() / "token.bin").string()).c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    ::setenv("QUOBEL_DISK_SERIAL", "abc", 1);
    ::setenv("QUOBEL_WAIT_MS_PER_SECOND", "0", 1);
    testsupport::write_file(home.path() / "token.bin", recognition::token_to_blob("token-1"));
    testsupport::write_file(home.path() / "пакет.pdf", runtest::pdf_bytes(kPages));
    auto run = drivertest::run_driver(
        {"--project", tpl().string()},
        json{{"cmd", "prepare_smart_batch"},
             {"args", {{"sectionId", kSchemes}, {"filePaths", {(home.path() / "пакет.pdf").string()}}}}}
                .dump() +
            "\n",
        "120");
    ASSERT_EQ(run.lines.size(), 1u) << run.err;
    batch = json::parse(run.lines[0])["value"]["id"];
    // The run must find the whole PDF still to be split.
    const auto prepared = candidates_of(tpl(), batch);
    ASSERT_EQ(prepared.size(), static_cast<size_t>(kPages));
    for (const auto& c : prepared) ASSERT_EQ(c.stored_path, prepared.front().stored_path);
    source = prepared.front().stored_path;
  }
  void TearDown() override {
    for (const char* name : {"SCAN_GATEWAY_URL", "QUOBEL_SECRET_STORE", "XDG_CONFIG_HOME", "QUOBEL_DISK_SERIAL",
                             "QUOBEL_WAIT_MS_PER_SECOND"})
      ::unsetenv(name);
  }
  fs::path tpl() const { return home.path() / "template"; }
  drivertest::DriverRun recognize(const fs::path& root, std::vector<std::string> env = {}) {
    service.reset();
    service.set_default(
        mock::kProxyPath,
        mock::proxy_success(
            R"({"page_role":"title","document_type":"схема","document_number":"7","confidence":0.9,"warnings":[]})"));
    return drivertest::run_driver({"--project", root.string()},
                                  json{{"cmd", "recognize_smart_batch"}, {"args", {{"batchId", batch}}}}.dump() + "\n",
                                  "120", env);
  }

  // The faults of the candidates as a kill left them: all on the whole PDF, or all on page files.
  std::string after_kill(const fs::path& root) {
    const auto list = candidates_of(root, batch);
    std::set<std::string> paths;
    for (const auto& c : list) paths.insert(c.stored_path);
    if (paths == std::set<std::string>{source}) return "";
    if (paths.size() == list.size() && !paths.contains(source)) return "";
    std::string out = "candidates part-way through the split:";
    for (const auto& c : list) out += " " + c.stored_path;
    return out;
  }

  // The faults of the page images the run sent: each must be a PDF of one page.
  std::string sent_pages(const fs::path& scratch) {
    std::string out;
    for (const auto& request : service.requests(mock::kProxyPath)) {
      const json body = json::parse(request.body, nullptr, false);
      const std::string image = body.is_object() ? body.value("image_b64", "") : "";
      const auto comma = image.find(',');
      const auto bytes = common::base64_decode(comma == std::string::npos ? "" : image.substr(comma + 1));
      if (!bytes) {
        out += "a request without a page image\n";
        continue;
      }
      testsupport::write_file(scratch / "sent.pdf", *bytes);
      auto pages = pdf::count_pdf_pages(scratch / "sent.pdf");
      if (!pages || *pages != 1)
        out += "an image of " + (pages ? std::to_string(*pages) : pages.error()) + " pages was sent\n";
    }
    return out;
  }

  // The faults of the batch after a run to the end.
  std::string finished(const fs::path& root) {
    std::string out;
    const auto list = candidates_of(root, batch);
    std::set<fs::path> named;
    for (const auto& c : list) {
      const fs::path file = project::resolve_stored_path(root, c.stored_path);
      named.insert(file.lexically_normal());
      if (!c.recognition_json) out += c.id + " has no recognition\n";
      auto pages = pdf::count_pdf_pages(file);
      if (!pages || *pages != 1) {
        out += c.id + " is on " + c.stored_path + ", no file of one page\n";
        continue;
      }
      // Rendered from a copy: the renderer leaves its image beside the file.
      fs::copy_file(file, work.path() / "shown.pdf", fs::copy_options::overwrite_existing);
      const auto colour = testpdf::centre_colour(work.path() / "shown.pdf");
      const auto& expected = testpdf::kPageColours[static_cast<size_t>(c.source_page_num - 1)];
      if (!colour || std::abs((*colour)[0] - expected[0]) > 40 || std::abs((*colour)[1] - expected[1]) > 40 ||
          std::abs((*colour)[2] - expected[2]) > 40)
        out += c.id + " is on a file showing another page\n";
    }
    if (named.size() != list.size()) out += "two candidates share a file\n";
    const fs::path folder = project::resolve_stored_path(root, source).parent_path();
    for (const auto& entry : fs::directory_iterator(folder))
      if (!named.contains(entry.path().lexically_normal()))
        out += "left in the working folder: " + entry.path().filename().string() + "\n";
    return out;
  }

  testsupport::TempDir home;
  testsupport::TempDir work;
  mock::MockService service;
  std::string batch;
  std::string source;
};

TEST_F(SplitKill, AKillAnywhereInTheSplitLeavesABatchTheNextRunSendsPageByPage) {
  bool got_through = false;
  for (int n = 1; n <= kMostKillPoints && !got_through; ++n) {
    SCOPED_TRACE("killed at " + std::to_string(n));
    const fs::path root = work / ("run-" + std::to_string(n));
    fs::copy(tpl(), root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);

    auto killed = recognize(root, {"QUOBEL_KILL_AT=" + std::to_string(n)});
    got_through = killed.status != -1;
    if (got_through) {
      ASSERT_EQ(killed.status, 0) << killed.err;
    }
    EXPECT_EQ(sent_pages(work.path()), "");
    EXPECT_EQ(after_kill(root), "");

    auto again = recognize(root);
    ASSERT_EQ(again.status, 0) << again.err;
    ASSERT_FALSE(again.lines.empty());
    EXPECT_EQ(
        json::parse(again.lines.back()),
        (json{{"ok", true},
              {"value", {{"batch_id", batch}, {"paused", false}, {"recognized_count", kPages}, {"total", kPages}}}}))
        << again.lines.back();
    EXPECT_EQ(sent_pages(work.path()), "");
    EXPECT_EQ(finished(root), "");
    fs::remove_all(root);
  }
  EXPECT_TRUE(got_through) << "the run still had kill points after " << kMostKillPoints;
}

}  // namespace
