// The rules that choose and shape the exported part of the catalogue, over an in-memory catalogue.
#include <gtest/gtest.h>

#include <map>

#include "core/export/export_content.hpp"

namespace {

using namespace project_export;
using records::Document;
using records::DocumentPage;
using records::Group;

// Groups per section (in the order the store would give), documents per group, pages per document;
// every read is logged, and one read can be made to fail.
struct FakeCatalogue {
  // Keyed by section id; each vector's order is the order the export receives the groups in.
  std::map<std::string, std::vector<Group>> groups;
  std::map<std::string, std::vector<Document>> documents;
  std::map<std::string, std::vector<DocumentPage>> pages;
  // Each read appends "kind:id" in call order, so tests can check which reads happened and which
  // came last.
  std::vector<std::string> log;
  // A read whose logged key equals this text fails with a fixed error instead of returning rows.
  std::string failing;  // "documents:M-1" makes that read fail

  // The lambdas capture this, so the returned reads must not outlive the catalogue; operator[]
  // makes an unknown id read as an empty list rather than a failure.
  CatalogueReads reads() {
    return CatalogueReads{
        .groups = [this](const std::string& id) -> common::Result<std::vector<Group>> {
          return answer("groups:" + id, groups[id]);
        },
        .documents = [this](const std::string& id) -> common::Result<std::vector<Document>> {
          return answer("documents:" + id, documents[id]);
        },
        .pages = [this](const std::string& id) -> common::Result<std::vector<DocumentPage>> {
          return answer("pages:" + id, pages[id]);
        },
    };
  }

  template <class T>
  common::Result<std::vector<T>> answer(const std::string& what, const std::vector<T>& rows) {
    log.push_back(what);
    // The error text is the same whichever read fails, and the tests compare it verbatim.
    if (what == failing) return common::fail("no such table: documents");
    return rows;
  }

  // Returns a reference into the section's vector so callers can set more fields; the next group
  // added to the same section may reallocate and invalidate it.
  Group& group(std::string section, std::string id, std::string name, std::optional<std::string> folder) {
    Group g;
    g.id = std::move(id);
    g.section_id = section;
    g.name = std::move(name);
    g.folder_path = std::move(folder);
    return groups[section].emplace_back(std::move(g));
  }
  // Status defaults to "verified", so a document is exported unless a test gives another status.
  Document& doc(const std::string& group_id, std::string id, std::string status = "verified") {
    Document d;
    d.id = std::move(id);
    d.group_id = group_id;
    d.status = std::move(status);
    return documents[group_id].emplace_back(std::move(d));
  }
  void page(const std::string& doc_id, std::string stored_path) {
    DocumentPage p;
    p.document_id = doc_id;
    // Page numbers count from 1 in the order page() is called for the document.
    p.page_num = static_cast<int32_t>(pages[doc_id].size() + 1);
    p.stored_path = std::move(stored_path);
    pages[doc_id].push_back(std::move(p));
  }
};

// On failure this records a test failure and returns an empty root, so later size assertions fail
// instead of dereferencing an error.
ExportRoot build(FakeCatalogue& cat) {
  auto root = build_export_root(cat.reads(), "2025-03-07 14:05:09");
  EXPECT_TRUE(root) << root.error();
  return root ? *root : ExportRoot{};
}

// Only '/' separates pieces; when the last piece is blank after trimming, or there is no slash,
// the folder comes back unchanged, e.g. "3_Материалы/" and "M007".
TEST(ExportRules, ExternalIdIsTheLastSlashPieceTrimmed) {
  struct Case {
    const char* folder;
    const char* id;
  } cases[] = {
      {"3_Материалы/M001", "M001"},
      {"1_Схемы/ S004 ", "S004"},
      {"3_Материалы/", "3_Материалы/"},
      {"M007", "M007"},
      {"3_Материалы\\M002", "3_Материалы\\M002"},
      {"a/b/c", "c"},
      {"a/\u00a0", "a/\u00a0"},  // a no-break space is white space too
  };
  for (const auto& c : cases) EXPECT_EQ(external_id_of(c.folder), c.id) << c.folder;
}

// Incoming groups, groups without a folder and groups whose folder is only white space are left
// out, and none of their ids appears in any read key, so their documents are never read; the kept
// folder is exported trimmed.
TEST(ExportRules, OnlyConfirmedGroupsWithAFolderTakePartAndOthersAreNotRead) {
  FakeCatalogue cat;
  cat.group("3_Материалы", "M-000001", "Входящая", "3_Материалы/M001").is_incoming = true;
  cat.group("3_Материалы", "M-000002", "Без папки", std::nullopt);
  cat.group("3_Материалы", "M-000003", "Пустая папка", " \t ");
  cat.group("3_Материалы", "M-000004", "Годная", "  3_Материалы/M004 ");
  for (auto id : {"M-000001", "M-000002", "M-000003", "M-000004"}) cat.doc(id, std::string("DOC-") + id);

  ExportRoot root = build(cat);
  ASSERT_EQ(root.supplies.size(), 1u);
  EXPECT_EQ(root.supplies[0].quobel_supply_id, "M-000004");
  EXPECT_EQ(root.supplies[0].folder_path, "3_Материалы/M004");
  EXPECT_EQ(root.supplies[0].external_id, "M004");
  for (const auto& entry : cat.log) {
    EXPECT_EQ(entry.find("M-000001"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("M-000002"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("M-000003"), std::string::npos) << entry;
  }
}

// The status must equal "verified" exactly, so "Verified" and "verified " do not count, and a
// group with no verified document yields no entry at all.
TEST(ExportRules, OnlyVerifiedDocumentsAndSuppliesWithOneAreExported) {
  FakeCatalogue cat;
  cat.group("3_Материалы", "M-000001", "Все не проверены", "3_Материалы/M001");
  cat.doc("M-000001", "DOC-000001", "recognized");
  cat.doc("M-000001", "DOC-000002", "Verified");
  cat.group("3_Материалы", "M-000002", "Одна проверена", "3_Материалы/M002");
  cat.doc("M-000002", "DOC-000003", "pending");
  cat.doc("M-000002", "DOC-000004", "verified");
  cat.doc("M-000002", "DOC-000005", "verified ");
  cat.group("1_Схемы", "S-000001", "Без проверенных", "1_Схемы/S001");
  cat.doc("S-000001", "DOC-000006", "pending");

  ExportRoot root = build(cat);
  ASSERT_EQ(root.supplies.size(), 1u);
  ASSERT_EQ(root.supplies[0].documents.size(), 1u);
  EXPECT_EQ(root.supplies[0].documents[0].quobel_id, "DOC-000004");
  EXPECT_TRUE(root.schemes.empty());
  // Pages are read only for the documents that are exported.
  for (const auto& entry : cat.log) {
    // rfind from position 0 serves as a prefix test for page reads.
    if (entry.rfind("pages:", 0) == 0) {
      EXPECT_EQ(entry, "pages:DOC-000004");
    }
  }
}

// The material name is the first document's non-blank one, trimmed, else the group name as stored
// with its spaces; the supplier is the group's supplier, else its organization, else none.
TEST(ExportRules, SupplyMaterialNameAndSupplier) {
  FakeCatalogue cat;
  auto& named = cat.group("3_Материалы", "M-000001", " Группа ", "3_Материалы/M001");
  named.organization = "Орг";
  cat.doc("M-000001", "DOC-000001").material_name = std::nullopt;
  cat.doc("M-000001", "DOC-000002").material_name = "   ";
  cat.doc("M-000001", "DOC-000003").material_name = "  Арматура А500С ";
  cat.doc("M-000001", "DOC-000004").material_name = "Бетон";
  auto& unnamed = cat.group("3_Материалы", "M-000002", " Группа без имён ", "3_Материалы/M002");
  unnamed.supplier = "Поставщик";
  unnamed.organization = "Орг";
  cat.doc("M-000002", "DOC-000005").material_name = "";
  cat.group("3_Материалы", "M-000003", "Третья", "3_Материалы/M003");
  cat.doc("M-000003", "DOC-000006");

  ExportRoot root = build(cat);
  ASSERT_EQ(root.supplies.size(), 3u);
  EXPECT_EQ(root.supplies[0].material_name, "Арматура А500С");
  EXPECT_EQ(root.supplies[1].material_name, " Группа без имён ");
  EXPECT_EQ(root.supplies[0].supplier, "Орг");
  EXPECT_EQ(root.supplies[1].supplier, "Поставщик");
  EXPECT_EQ(root.supplies[2].supplier, std::nullopt);
}

// A scheme title falls back to the trimmed group name only when the material name is absent; an
// empty one stays empty and a set one keeps its spaces.
TEST(ExportRules, SectionAndWorkingTitles) {
  FakeCatalogue cat;
  cat.group("1_Схемы", "S-000001", "  Схема узла  ", "1_Схемы/S001");
  cat.doc("S-000001", "DOC-000001");                           // no material name: group name, trimmed
  cat.doc("S-000001", "DOC-000002").material_name = "";        // empty stays empty
  cat.doc("S-000001", "DOC-000003").material_name = " Свой ";  // as stored
  cat.group("4_Рабочая документация", "R-000001", "   ", "4_Рабочая документация/R001");
  auto& sheet = cat.doc("R-000001", "DOC-000004");  // blank group name: own id
  sheet.doc_number = "ШФР-01";
  sheet.sheet_number = "3";
  sheet.revision_number = "2";
  sheet.doc_date_from = "2024-01-02";
  sheet.page_count = 7;

  ExportRoot root = build(cat);
  ASSERT_EQ(root.schemes.size(), 3u);
  EXPECT_EQ(root.schemes[0].document_title, "Схема узла");
  EXPECT_EQ(root.schemes[1].document_title, "");
  EXPECT_EQ(root.schemes[2].document_title, " Свой ");
  ASSERT_EQ(root.working_documentation.size(), 1u);
  const auto& w = root.working_documentation[0];
  EXPECT_EQ(w.sheet_title, "DOC-000004");
  EXPECT_EQ(w.cipher, "ШФР-01");
  EXPECT_EQ(w.sheet_number, "3");
  EXPECT_EQ(w.revision, "2");
  EXPECT_EQ(w.production_date, "2024-01-02");
  EXPECT_EQ(w.pages_count, 7);
  EXPECT_EQ(w.group_id, "R-000001");
  EXPECT_EQ(w.external_id, "R001");
}

// Files are the pages' stored paths in page order, absolute ones included, while pages_count is
// the document's page_count column, so one document has two files but a count of 1.
TEST(ExportRules, FilesComeFromPagesAndPageCountIsAsStored) {
  FakeCatalogue cat;
  cat.group("2_Протоколы", "P-000001", "Протоколы", "2_Протоколы/P001");
  auto& with_pages = cat.doc("P-000001", "DOC-000001");
  with_pages.page_count = 1;
  cat.page("DOC-000001", "2_Протоколы/P001/a.pdf");
  cat.page("DOC-000001", "/abs/b.png");
  cat.doc("P-000001", "DOC-000002").page_count = 4;

  ExportRoot root = build(cat);
  ASSERT_EQ(root.protocols.size(), 2u);
  EXPECT_EQ(root.protocols[0].files, (std::vector<std::string>{"2_Протоколы/P001/a.pdf", "/abs/b.png"}));
  EXPECT_EQ(root.protocols[0].pages_count, 1);
  EXPECT_TRUE(root.protocols[1].files.empty());
  EXPECT_EQ(root.protocols[1].pages_count, 4);
}

// Entries follow group order, then document order as read, not sorted ids, so DOC-000010 comes
// before DOC-000003.
TEST(ExportRules, ListsAreFlatInGroupThenDocumentOrder) {
  FakeCatalogue cat;
  cat.group("1_Схемы", "S-000002", "A", "1_Схемы/S002");
  cat.doc("S-000002", "DOC-000010");
  cat.doc("S-000002", "DOC-000003");
  cat.group("1_Схемы", "S-000001", "B", "1_Схемы/S001");
  cat.doc("S-000001", "DOC-000001");

  ExportRoot root = build(cat);
  ASSERT_EQ(root.schemes.size(), 3u);
  EXPECT_EQ(root.schemes[0].quobel_id, "DOC-000010");
  EXPECT_EQ(root.schemes[1].quobel_id, "DOC-000003");
  EXPECT_EQ(root.schemes[2].quobel_id, "DOC-000001");
  EXPECT_EQ(root.format, "zt_quobel_export_v1");
  EXPECT_EQ(root.generated_at, "2025-03-07 14:05:09");
}

// For each failing key the build stops with the read's error text unchanged, and that key is the
// last logged read; the keys include sections with no groups, so those sections are read too.
TEST(ExportRules, TheFirstFailedReadEndsTheSnapshotWithItsText) {
  for (std::string failing :
       {"groups:3_Материалы", "documents:S-000001", "pages:DOC-000001", "groups:4_Рабочая документация"}) {
    FakeCatalogue cat;
    cat.group("1_Схемы", "S-000001", "A", "1_Схемы/S001");
    cat.doc("S-000001", "DOC-000001");
    cat.failing = failing;
    auto root = build_export_root(cat.reads(), "t");
    ASSERT_FALSE(root) << failing;
    EXPECT_EQ(root.error(), "no such table: documents");
    EXPECT_EQ(cat.log.back(), failing);
  }
}

}  // namespace
