// Two programs on one project at once: two quobel-driver processes, each making 200 mixed changes
// (imports, moves of documents and pages, copies, confirmations, new and merged supplies, deletes,
// edits) chosen from what it reads just before, with a fixed seed each. Whatever the other program
// did in between, a call may only fail with the program's own refusals of something that is gone
// or already done. At the end the project is whole: the database intact, every row's file present,
// no file that no row names, no record of a file operation left, and export.json as the catalogue
// read back through a third driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/sql_columns.hpp"
#include "core/catalogue/migrations.hpp"
#include "core/project/project_paths.hpp"
#include "tests/app/driver_session.hpp"
#include "tests/support/pdf_builder.hpp"
#include "tests/support/project_on_disk.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::files_under;
using json = nlohmann::json;
using drivertest::DriverSession;

constexpr int kChangesEach = 200;
const char* const kMaterials = "3_Материалы";
const char* const kSchemes = "1_Схемы";

// The refusals a call may answer when the other program has just deleted, moved or confirmed what
// it names: exact texts, or a text followed by an id or number that the call itself gave.
const std::vector<std::string> kRefusals = {
    "Поставка уже подтверждена",
    "Source supply has no documents",
    "Selected documents must belong to incoming material supplies",
    "Документ не привязан к поставке",
};
const std::vector<std::string> kRefusalsNaming = {
    "Document not found: ",
    "Group not found: ",
    "Supply not found: ",
    "Страница не найдена: №",
};

bool is_refusal(const std::string& error, const json& args) {
  if (std::find(kRefusals.begin(), kRefusals.end(), error) != kRefusals.end()) return true;
  // An edited document goes back whole, with the group it was read in; when the other program has
  // merged or deleted that group meanwhile, the store refuses the group and nothing is written.
  if (error == "FOREIGN KEY constraint failed" && args.contains("doc")) return true;
  const std::string given = args.dump();
  for (const auto& prefix : kRefusalsNaming) {
    if (error.rfind(prefix, 0) != 0) continue;
    const std::string named = error.substr(prefix.size());
    if (!named.empty() &&
        (given.find("\"" + named + "\"") != std::string::npos || given.find(":" + named + ",") != std::string::npos ||
         given.find(":" + named + "}") != std::string::npos))
      return true;
  }
  return false;
}

std::string pdf_of(int pages) {
  testpdf::Builder b;
  testpdf::colour_pages(b, pages);
  return b.build().bytes;
}

// One program's run: its own driver, its own seeded choices; what went wrong, as text.
class Program {
 public:
  Program(const fs::path& root, const fs::path& err_file, unsigned seed, std::vector<std::string> sources)
      : driver_(root, err_file), random_(seed), sources_(std::move(sources)) {}

  void run() {
    for (int n = 0; n < kChangesEach; ++n) step(n);
    if (const int status = driver_.finish(); status != 0)
      faults.push_back("driver ended with " + std::to_string(status));
  }

  std::vector<std::string> faults;
  int refused = 0;

 private:
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  template <class T>
  const T& any(const std::vector<T>& items) {
    return items[below(items.size())];
  }
  bool chance(int percent) { return static_cast<int>(below(100)) < percent; }

  // A read must never fail, whatever the other program does.
  json read(const std::string& cmd, const json& args) {
    json answer = driver_.call(cmd, args);
    if (!answer.value("ok", false)) {
      faults.push_back(cmd + " " + args.dump() + ": " + answer.value("error", std::string("?")));
      return json::array();
    }
    return answer["value"];
  }

  void change(const std::string& cmd, const json& args) {
    json answer = driver_.call(cmd, args);
    if (answer.value("ok", false)) return;
    const std::string error = answer.value("error", std::string("?"));
    if (is_refusal(error, args)) ++refused;
    else faults.push_back(cmd + " " + args.dump() + ": " + error);
  }

  std::vector<json> groups_of(const std::string& section) {
    std::vector<json> out;
    for (auto& g : read("list_groups", {{"sectionId", section}})) out.push_back(g);
    return out;
  }
  std::vector<json> documents_of(const json& group) {
    std::vector<json> out;
    for (auto& d : read("list_documents", {{"groupId", group["id"]}})) out.push_back(d);
    return out;
  }
  json some_ids(const std::vector<json>& docs) {
    json ids = json::array();
    const size_t first = below(docs.size());
    const size_t count = std::min(docs.size() - first, 1 + below(2));
    for (size_t i = 0; i < count; ++i) ids.push_back(docs[first + i]["id"]);
    return ids;
  }

  void import(const std::string& section) {
    json paths = json::array();
    paths.push_back(any(sources_));
    if (chance(40)) paths.push_back(any(sources_));
    static const std::vector<std::string> intents = {"one_group", "each_file", "inbox"};
    change("import_files", {{"sectionId", section}, {"filePaths", paths}, {"intent", any(intents)}});
  }

  void step(int n) {
    const std::string section = chance(70) ? kMaterials : kSchemes;
    const std::vector<json> groups = groups_of(section);
    if (groups.empty()) return import(section);
    const json& group = any(groups);
    const json& other = any(groups);
    const std::vector<json> docs = documents_of(group);
    std::vector<json> incoming;
    for (const auto& g : groups)
      if (g["is_incoming"].get<bool>()) incoming.push_back(g);
    const std::string name = "Поставка " + std::to_string(n);

    const int pick = static_cast<int>(below(100));
    if (pick < 12 || docs.empty()) {
      if (pick < 4 && docs.empty() && chance(30)) return change("delete_group", {{"groupId", group["id"]}});
      if (pick < 8 && docs.empty()) return change("create_group", {{"sectionId", section}, {"name", name}});
      return import(section);
    }
    const json& doc = any(docs);
    if (pick < 24)
      return change("move_documents_to_supply", {{"documentIds", some_ids(docs)}, {"groupId", other["id"]}});
    if (pick < 40) {
      const int pages = doc["page_count"].get<int>();
      json args = {{"sourceDocumentId", doc["id"]}, {"pageNum", 1 + static_cast<int>(below(std::max(pages, 1)))}};
      const std::vector<json> targets = documents_of(other);
      const json target = targets.empty() ? json() : any(targets)["id"];
      if (chance(50) && target.is_string() && target != doc["id"]) args["targetDocumentId"] = target;
      else args["targetGroupId"] = other["id"];
      return change("move_saved_page", args);
    }
    if (pick < 48)
      return change("copy_documents_to_supply", {{"documentIds", some_ids(docs)}, {"targetGroupId", other["id"]}});
    if (pick < 53) {
      if (incoming.empty()) return import(section);
      return change("confirm_incoming_supply", {{"groupId", any(incoming)["id"]}});
    }
    if (pick < 57) {
      static const std::vector<std::string> modes = {"copy", "move"};
      return change("create_new_supply_from_documents",
                    {{"documentIds", some_ids(docs)}, {"sectionId", section}, {"name", name}, {"mode", any(modes)}});
    }
    if (pick < 60) return change("create_supply_from_documents", {{"documentIds", some_ids(docs)}, {"name", name}});
    if (pick < 64) {
      if (section != kMaterials || incoming.size() < 2) return change("duplicate_group", {{"groupId", group["id"]}});
      const json& source = any(incoming);
      const json& target = any(incoming);
      if (source["id"] == target["id"]) return change("duplicate_group", {{"groupId", group["id"]}});
      return change("merge_incoming_material_supplies",
                    {{"sourceGroupId", source["id"]}, {"targetGroupId", target["id"]}});
    }
    if (pick < 67) {
      if (section != kMaterials || !group["is_incoming"].get<bool>())
        return change("duplicate_group", {{"groupId", group["id"]}});
      return change("split_documents_to_supplies", {{"documentIds", some_ids(docs)}});
    }
    if (pick < 73) return change("delete_document", {{"docId", doc["id"]}});
    if (pick < 82) {
      json edited = doc;
      edited["doc_number"] = "№ " + std::to_string(n);
      edited["status"] = "verified";
      return change("update_document_fields", {{"doc", edited}});
    }
    if (pick < 87) return change("verify_document", {{"docId", doc["id"]}});
    if (pick < 91) {
      json edited = group;
      edited["note"] = "правка " + std::to_string(n);
      return change("update_group", {{"group", edited}});
    }
    if (pick < 95) {
      json order = json::array();
      for (auto it = docs.rbegin(); it != docs.rend(); ++it) order.push_back((*it)["id"]);
      return change("reorder_documents_in_group", {{"groupId", group["id"]}, {"orderedDocumentIds", order}});
    }
    const json pages = read("get_document_pages", {{"docId", doc["id"]}});
    if (pages.empty()) return import(section);
    return change("set_page_rotation", {{"pageId", pages[below(pages.size())]["id"]}, {"rotation", 90}});
  }

  DriverSession driver_;
  std::mt19937 random_;
  std::vector<std::string> sources_;
};

// What export.json must hold for one exported document, from the catalogue or from the export.
json exported_document(const json& id, const json& files, const json& pages, const json& number) {
  return json{{"id", id}, {"files", files}, {"pages", pages}, {"number", number}};
}

TEST(TwoPrograms, MixedChangesOnOneProjectKeepItWhole) {
  testsupport::TempDir work;
  const fs::path root = work / "Проект";
  const fs::path outside = work / "источники";
  std::vector<std::string> sources;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"скан1.png", std::string("\x89PNG\r\n\x1a\n", 8) + "one"},
      {"скан2.png", std::string("\x89PNG\r\n\x1a\n", 8) + "two"},
      {"пачка2.pdf", pdf_of(2)},
      {"пачка3.pdf", pdf_of(3)},
  };
  for (const auto& [name, bytes] : files) {
    testsupport::write_file(outside / name, bytes);
    sources.push_back((outside / name).string());
  }
  // The project laid out by one open first, so both programs start on the same catalogue.
  {
    DriverSession first(root, work / "open.err");
    ASSERT_EQ(first.finish(), 0);
  }

  Program one(root, work / "one.err", 1601, sources);
  Program two(root, work / "two.err", 2417, sources);
  auto run = [](Program& p) {
    try {
      p.run();
    } catch (const std::exception& e) {
      p.faults.push_back(std::string("stopped: ") + e.what());
    }
  };
  std::thread other(run, std::ref(two));
  run(one);
  other.join();
  for (const Program* p : {&one, &two}) {
    std::string all;
    for (const auto& f : p->faults) all += f + "\n";
    EXPECT_EQ(all, "") << (p == &one ? "first" : "second") << " program";
  }
  EXPECT_LT(one.refused + two.refused, kChangesEach) << "the programs mostly refused each other";
  // Both exported after every change, at times of their own: whichever wrote last left whole files.
  EXPECT_FALSE(json::parse(testsupport::read_file(project::export_json_path(root)), nullptr, false).is_discarded())
      << "export.json left unreadable";

  // The catalogue read back by a third program, which also exports it once more as it opens.
  json catalogue = json::object();
  std::set<std::string> named;
  std::vector<std::string> missing;
  {
    DriverSession reader(root, work / "reader.err");
    json exported_sections = json::object();
    for (const char* section : {kMaterials, kSchemes}) {
      json groups = reader.call("list_groups", {{"sectionId", section}});
      ASSERT_TRUE(groups["ok"]) << groups.dump();
      json out = json::array();
      for (const auto& g : groups["value"]) {
        json docs = reader.call("list_documents", {{"groupId", g["id"]}});
        ASSERT_TRUE(docs["ok"]) << docs.dump();
        json kept = json::array();
        for (const auto& d : docs["value"]) {
          json pages = reader.call("get_document_pages", {{"docId", d["id"]}});
          ASSERT_TRUE(pages["ok"]) << pages.dump();
          json stored = json::array();
          for (const auto& p : pages["value"]) {
            // The pages come with their files' full paths; rows and the export hold them relative.
            const std::string path =
                fs::path(p["stored_path"].get<std::string>()).lexically_relative(root).generic_string();
            named.insert(path);
            stored.push_back(path);
            if (!fs::is_regular_file(project::resolve_stored_path(root, path))) missing.push_back(path);
          }
          if (d["status"] == "verified")
            kept.push_back(exported_document(d["id"], stored, d["page_count"], d["doc_number"]));
        }
        const bool exported = !g["is_incoming"].get<bool>() && g["folder_path"].is_string();
        if (exported && !kept.empty())
          out.push_back({{"group", g["id"]}, {"folder", g["folder_path"]}, {"documents", kept}});
      }
      catalogue[section] = out;
    }
    ASSERT_EQ(reader.finish(), 0);
  }
  EXPECT_EQ(missing, std::vector<std::string>{}) << "rows naming missing files";
  std::vector<std::string> orphans;
  for (const auto& file : files_under(root))
    if (!named.contains(file)) orphans.push_back(file);
  EXPECT_EQ(orphans, std::vector<std::string>{}) << "files no row names";
  EXPECT_TRUE(fs::is_empty(root / "database" / "intents")) << "a file operation was left unsettled";
  {
    auto database = catalogue::open_project_database(project::database_file_path(root).string());
    ASSERT_TRUE(database) << database.error();
    EXPECT_EQ(common::sql::query_one<std::string>(database->conn(), "PRAGMA integrity_check").value_or("?"), "ok");
  }

  const json exported = json::parse(testsupport::read_file(project::export_json_path(root)));
  json from_export = json::object();
  {
    json out = json::array();
    for (const auto& s : exported["materials"]["supplies"]) {
      json kept = json::array();
      for (const auto& d : s["documents"])
        kept.push_back(exported_document(d["quobel_id"], d["files"], d["pages_count"], d["document_number"]));
      out.push_back({{"group", s["quobel_supply_id"]}, {"folder", s["folder_path"]}, {"documents", kept}});
    }
    from_export[kMaterials] = out;
  }
  {
    json out = json::array();
    for (const auto& item : exported["schemes"]["items"]) {
      const json doc =
          exported_document(item["quobel_id"], item["files"], item["pages_count"], item["document_number"]);
      if (out.empty() || out.back()["group"] != item["group_id"])
        out.push_back({{"group", item["group_id"]}, {"folder", item["folder_path"]}, {"documents", json::array()}});
      out.back()["documents"].push_back(doc);
    }
    from_export[kSchemes] = out;
  }
  EXPECT_EQ(from_export, catalogue);
  EXPECT_FALSE(catalogue[kMaterials].empty()) << "no supply was exported: the run proved little";
}

}  // namespace
