/*
 * Sets up export tests on a real project database: the project fixture plus the export's target
 * paths and helpers that insert group, document and page rows by raw SQL, each stamped with the
 * fixture clock's text. GroupRow and DocumentRow carry defaults, such as the materials section and
 * verified status, so tests set only what differs. open_db opens a connection the way an export
 * run does, and fill_sample_catalogue builds one catalogue that exercises eligibility, byte
 * ordering, trimming, escaping and pages.
 */
#pragma once
// The export tests' project: the store tests' project fixture, the export's target files, and
// rows written with every column the export reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/sqlite.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/migrations.hpp"
#include "core/project/project_paths.hpp"
#include "tests/support/project_fixture.hpp"

namespace export_test {

namespace sql = common::sql;
using Opt = std::optional<std::string>;
using testsupport::read_file;
using testsupport::write_file;

// The export's own connection on the project database, as an export run opens it.
inline catalogue::ProjectDatabase open_db(const std::filesystem::path& file) {
  auto database = catalogue::open_project_database(file.string());
  // A function returning a value cannot use gtest's ASSERT macros, so a failed open throws
  // instead.
  if (!database) throw std::runtime_error("open_project_database: " + database.error());
  return std::move(*database);
}

struct GroupRow {
  std::string id;
  std::string section_id = testsupport::kMaterials;
  std::string name = "Поставка";
  bool is_incoming = false;
  // Left unset, the group has no folder and so takes no part in the export.
  Opt folder_path{};
  Opt supplier{}, note{}, material_category{}, material_subtype{}, organization{}, received_date{};
  std::optional<double> volume{};
  Opt unit{};
};

struct DocumentRow {
  std::string id;
  std::string group_id;
  std::string status = "verified";
  // Stored as given; the sample catalogue gives DOC-000001 to DOC-000003 the orders 1, 0 and 2.
  int sort_order = 0;
  int page_count = 0;
  Opt doc_type{}, doc_number{}, doc_date_from{}, doc_date_to{}, manufacturer{}, material_name{}, organization{},
      batch_number{}, gost_tu{}, sheet_number{}, revision_number{};
};

class ExportDbTest : public testsupport::ProjectFixture {
 protected:
  std::filesystem::path db_path() const { return project::database_file_path(root()); }
  std::filesystem::path json_target() const { return project::export_json_path(root()); }
  std::filesystem::path xlsx_target() const { return project::export_xlsx_path(root()); }

  // Rows written directly, as another tool would, stamped by the test's clock.
  void put_group_row(const GroupRow& g) {
    // ?14 is bound once and used twice, so created_at and updated_at get the same clock text.
    auto s =
        sql::execute(conn(),
                     "INSERT INTO groups (id, section_id, name, is_incoming, folder_path, supplier, note, "
                     "material_category, material_subtype, organization, received_date, volume, unit, "
                     "created_at, updated_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?14)",
                     g.id, g.section_id, g.name, g.is_incoming, g.folder_path, g.supplier, g.note, g.material_category,
                     g.material_subtype, g.organization, g.received_date, g.volume, g.unit, clock.text());
    // ASSERT in a void helper returns only from the helper; the calling test goes on.
    ASSERT_TRUE(s) << s.error();
  }
  // A document with recognition output the export must never carry.
  void put_document_row(const DocumentRow& d) {
    // ocr_raw gets a fixed JSON literal, and ?17 fills both time columns with the same clock text.
    auto s = sql::execute(conn(),
                          "INSERT INTO documents (id, group_id, status, sort_order, page_count, doc_type, doc_number, "
                          "doc_date_from, doc_date_to, manufacturer, material_name, organization, batch_number, "
                          "gost_tu, sheet_number, revision_number, ocr_raw, created_at, updated_at) "
                          "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,'{\"secret\":1}',?17,?17)",
                          d.id, d.group_id, d.status, d.sort_order, d.page_count, d.doc_type, d.doc_number,
                          d.doc_date_from, d.doc_date_to, d.manufacturer, d.material_name, d.organization,
                          d.batch_number, d.gost_tu, d.sheet_number, d.revision_number, clock.text());
    ASSERT_TRUE(s) << s.error();
  }
  void put_page_row(const std::string& doc_id, int page_num, const std::string& stored_path) {
    // The page id comes from make_page_id and the filename is the stored path's last component,
    // e.g. "/mnt/scans/внешний.pdf" gives "внешний.pdf"; is_pdf is always 0 here.
    auto s = sql::execute(conn(),
                          "INSERT INTO document_pages (id, document_id, page_num, filename, stored_path, is_pdf, "
                          "created_at) VALUES (?1,?2,?3,?4,?5,0,?6)",
                          catalogue::make_page_id(doc_id, page_num), doc_id, page_num,
                          std::filesystem::path(stored_path).filename().string(), stored_path, clock.text());
    ASSERT_TRUE(s) << s.error();
  }

  // A small catalogue touching every rule: eligible and ineligible groups, verified and other
  // documents, names that sort by bytes, volumes, escapes, pages and no pages.
  void fill_sample_catalogue() {
    // The two group names differ only in their first letter's case, and the other group's folder
    // has surrounding spaces to be trimmed.
    GroupRow lower{.id = "M-000002", .name = "b-поставка", .folder_path = "3_Материалы/M002"};
    lower.material_category = "Бетон";
    lower.volume = 0.5;
    lower.unit = "м3";
    lower.organization = "ООО \"Ромашка\"";
    // A control character in the note, for the escaping of exported text.
    lower.note = "примечание\x01";
    put_group_row(lower);
    GroupRow upper{.id = "M-000001", .name = "B-поставка", .folder_path = " 3_Материалы/M001 "};
    // A blank category, for the rules that treat white space as empty.
    upper.material_category = "  ";
    upper.received_date = "2025-03-01";
    upper.volume = 25.0;
    upper.unit = " т ";
    upper.supplier = "АО Сталь";
    upper.organization = "ООО Другое";
    put_group_row(upper);
    // Incoming, so left out though its document is verified.
    put_group_row(
        GroupRow{.id = "M-000003", .name = "Входящая", .is_incoming = true, .folder_path = "3_Материалы/_Входящие"});
    // Its only document is pending, so the group has no verified document.
    put_group_row(GroupRow{.id = "M-000004", .name = "Не проверена", .folder_path = "3_Материалы/M004"});
    // No folder path, so left out though its document is verified.
    put_group_row(GroupRow{.id = "M-000005", .name = "Без папки"});

    DocumentRow d1{.id = "DOC-000001", .group_id = "M-000001", .sort_order = 1, .page_count = 3};
    d1.doc_type = "Сертификат";
    // A quote and a newline inside the number, for escaping.
    d1.doc_number = "№ 12\"A\"\nстрока";
    d1.doc_date_from = "2025-01-10";
    d1.doc_date_to = "2026-01-10";
    d1.material_name = "  Арматура А500С  ";
    d1.manufacturer = "Завод";
    d1.batch_number = "П-7";
    d1.gost_tu = "ГОСТ 34028-2016";
    put_document_row(d1);
    for (int p = 1; p <= 3; ++p)
      put_page_row("DOC-000001", p, "3_Материалы/M001/DOC-000001_" + std::to_string(p) + ".jpg");
    put_document_row(DocumentRow{.id = "DOC-000002", .group_id = "M-000001", .sort_order = 0, .page_count = 2});
    // Status "recognized", so this document is not exported.
    put_document_row(DocumentRow{.id = "DOC-000003", .group_id = "M-000001", .status = "recognized", .sort_order = 2});
    DocumentRow d4{.id = "DOC-000004", .group_id = "M-000002", .page_count = 1};
    d4.organization = "  ";
    put_document_row(d4);
    // An absolute path outside the project folder, for the files list.
    put_page_row("DOC-000004", 1, "/mnt/scans/внешний.pdf");
    put_document_row(DocumentRow{.id = "DOC-000005", .group_id = "M-000003"});
    put_document_row(DocumentRow{.id = "DOC-000006", .group_id = "M-000004", .status = "pending"});
    put_document_row(DocumentRow{.id = "DOC-000007", .group_id = "M-000005"});

    put_group_row(
        GroupRow{.id = "S-000001", .section_id = "1_Схемы", .name = " Схема ", .folder_path = "1_Схемы\\S001"});
    DocumentRow s1{.id = "DOC-000010", .group_id = "S-000001", .page_count = 1};
    s1.doc_type = "Схема";
    s1.doc_number = "С-1";
    s1.organization = "Проектировщик";
    s1.doc_date_from = "2024-12-31";
    put_document_row(s1);
    put_page_row("DOC-000010", 1, "1_Схемы/S001/s.png");
    DocumentRow s2{.id = "DOC-000011", .group_id = "S-000001"};
    // An empty material name, which stays empty rather than taking the group name.
    s2.material_name = "";
    put_document_row(s2);

    put_group_row(GroupRow{.id = "R-000001",
                           .section_id = "4_Рабочая документация",
                           .name = "Том 1",
                           .folder_path = "4_Рабочая документация/R001"});
    // A working-documentation sheet with two pages and a cipher, sheet number and revision set.
    DocumentRow r1{.id = "DOC-000020", .group_id = "R-000001", .page_count = 2};
    r1.doc_number = "123-КЖ";
    r1.sheet_number = "5";
    r1.revision_number = "1";
    r1.doc_date_from = "2024-06-01";
    put_document_row(r1);
    put_page_row("DOC-000020", 1, "4_Рабочая документация/R001/1.pdf");
    put_page_row("DOC-000020", 2, "4_Рабочая документация/R001/2.pdf");
  }
};

}  // namespace export_test
