// A discard and a confirmation of one smart import by two programs on one project, interleaved at
// exact places through the file-system seam: the confirmation comes while the discard is part-way
// through its file work. Each must answer a refusal of the batch's own, never the file system's
// text for a file the other took away, and the project must be left as one of them alone leaves it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands.hpp"
#include "app/export_worker.hpp"
#include "common/fs.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const std::string kBatch = "SB-000001";

// The real file system, which runs `hook` once, right after the Nth file removal.
class RemovalHook : public common::fs::FileSystem {
 public:
  int after = 0;
  std::function<void()> hook;

  common::Status remove_file(const common::fs::Path& file) override {
    auto removed = FileSystem::remove_file(file);
    if (++removals_ == after && hook) std::exchange(hook, nullptr)();
    return removed;
  }

 private:
  int removals_ = 0;
};

// One program: its own state and connection on the project.
struct Program {
  explicit Program(const fs::path& root) : commands([](const std::string&, const std::string&) {}, exports) {
    EXPECT_EQ(call("init_project", {{"rootPath", root.string()}}).value("error", ""), "");
  }
  ~Program() { commands.wait_idle(); }
  // {"value": ...} or {"error": text}.
  json call(const std::string& cmd, const json& args) {
    json out = {{"error", "no answer"}};
    commands.invoke(cmd, args.dump(), [&](common::command::Reply r) {
      out = r ? json{{"value", json::parse(*r)}} : json{{"error", r.error()}};
    });
    return out;
  }
  app::ExportWorker exports{app::run_project_export};
  app::Commands commands;
};

json page(const std::string& number) {
  json r = json::object();
  for (const char* k : {"document_date_from", "document_date_to", "issuer_organization", "manufacturer", "customer",
                        "batch_number", "gost_tu", "sheet_number", "revision_number", "page_number_hint",
                        "is_continuation", "is_appendix", "rotation", "material_name"})
    r[k] = nullptr;
  r["page_role"] = "title";
  r["document_type"] = "Акт";
  r["document_number"] = number;
  r["confidence"] = 0.9;
  r["warnings"] = json::array();
  return r;
}

TEST(SmartRace, AConfirmationPartWayThroughADiscardAnswersTheBatchsOwnRefusal) {
  // The confirmation comes after the discard has removed its first file, then after its second.
  for (int after : {1, 2}) {
    SCOPED_TRACE("after removal " + std::to_string(after));
    testsupport::TempDir project, picked;
    const std::vector<fs::path> photos = {picked / "one.png", picked / "two.png"};
    for (size_t k = 0; k < photos.size(); ++k)
      testsupport::write_file(photos[k], std::string("\x89PNG\r\n\x1a\n", 8) + "photo " + std::to_string(k));

    Program discarding(project.path()), confirming(project.path());
    ASSERT_EQ(discarding
                  .call("prepare_smart_batch",
                        {{"sectionId", "3_Материалы"}, {"filePaths", {photos[0].string(), photos[1].string()}}})
                  .value("error", ""),
              "");
    for (int n = 1; n <= 2; ++n)
      ASSERT_EQ(discarding
                    .call("update_smart_candidate_recognition", {{"candidateId", kBatch + "-pc000" + std::to_string(n)},
                                                                 {"recognition", page(std::to_string(n))}})
                    .value("error", ""),
                "");
    ASSERT_EQ(discarding.call("compose_smart_batch", {{"batchId", kBatch}}).value("error", ""), "");

    RemovalHook seam;
    seam.after = after;
    json confirmed;
    seam.hook = [&] { confirmed = confirming.call("confirm_smart_batch", {{"batchId", kBatch}}); };
    json discarded;
    {
      const common::fs::ScopedFileSystem installed(seam);
      discarded = discarding.call("discard_smart_batch", {{"batchId", kBatch}});
    }
    ASSERT_FALSE(confirmed.is_null()) << "the discard removed fewer files than the interleaving needs";

    EXPECT_EQ(discarded, (json{{"value", nullptr}}));
    EXPECT_EQ(confirmed, (json{{"error", "Batch must be composed first, current status: discarded"}}));
    EXPECT_EQ(confirming.call("get_smart_batch", {{"batchId", kBatch}})["value"]["status"], "discarded");
    // Nothing was filed, and the batch's working folder is gone with its files.
    EXPECT_EQ(confirming.call("list_groups", {{"sectionId", "3_Материалы"}}), (json{{"value", json::array()}}));
    EXPECT_FALSE(fs::exists(project / "3_Материалы/_Входящие/_smart" / kBatch));
  }
}

}  // namespace
