#pragma once
// A migrated project in a temp folder for the export tests, with small helpers to add groups,
// documents and pages as rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/sqlite.hpp"
#include "core/catalogue/migrations.hpp"
#include "core/project/project_paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace export_test {

namespace sql = common::sql;
using Opt = std::optional<std::string>;

inline const Opt none = std::nullopt;

// The export's own connection on the project database, as an export run opens it.
inline db::ProjectDatabase open_db(const std::filesystem::path& file) {
  auto database = db::open_project_database(file.string());
  if (!database) throw std::runtime_error("open_project_database: " + database.error());
  return std::move(*database);
}

struct GroupRow {
  std::string id;
  std::string section_id = "3_Материалы";
  std::string name = "Поставка";
  bool is_incoming = false;
  Opt folder_path{};
  Opt supplier{}, note{}, material_category{}, material_subtype{}, organization{}, received_date{};
  std::optional<double> volume{};
  Opt unit{};
};

struct DocumentRow {
  std::string id;
  std::string group_id;
  std::string status = "verified";
  int sort_order = 0;
  int page_count = 0;
  Opt doc_type{}, doc_number{}, doc_date_from{}, doc_date_to{}, manufacturer{}, material_name{}, organization{},
      batch_number{}, gost_tu{}, sheet_number{}, revision_number{};
};

inline void add_group(sql::Connection& c, const GroupRow& g) {
  auto s = sql::execute(c,
                        "INSERT INTO groups (id, section_id, name, is_incoming, folder_path, supplier, note, "
                        "material_category, material_subtype, organization, received_date, volume, unit) "
                        "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)",
                        g.id, g.section_id, g.name, g.is_incoming, g.folder_path, g.supplier, g.note,
                        g.material_category, g.material_subtype, g.organization, g.received_date, g.volume, g.unit);
  ASSERT_TRUE(s) << s.error();
}

inline void add_document(sql::Connection& c, const DocumentRow& d) {
  auto s = sql::execute(c,
                        "INSERT INTO documents (id, group_id, status, sort_order, page_count, doc_type, doc_number, "
                        "doc_date_from, doc_date_to, manufacturer, material_name, organization, batch_number, "
                        "gost_tu, sheet_number, revision_number, ocr_raw) "
                        "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,'{\"secret\":1}')",
                        d.id, d.group_id, d.status, d.sort_order, d.page_count, d.doc_type, d.doc_number,
                        d.doc_date_from, d.doc_date_to, d.manufacturer, d.material_name, d.organization,
                        d.batch_number, d.gost_tu, d.sheet_number, d.revision_number);
  ASSERT_TRUE(s) << s.error();
}

inline void add_page(sql::Connection& c, const std::string& doc_id, int page_num, const std::string& stored_path) {
  char id[64];
  std::snprintf(id, sizeof id, "%s-p%02d", doc_id.c_str(), page_num);
  auto name = std::filesystem::path(stored_path).filename().string();
  auto s = sql::execute(c,
                        "INSERT INTO document_pages (id, document_id, page_num, filename, stored_path, is_pdf) "
                        "VALUES (?1,?2,?3,?4,?5,0)",
                        std::string(id), doc_id, page_num, name, stored_path);
  ASSERT_TRUE(s) << s.error();
}

// A small catalogue touching every rule: eligible and ineligible groups, verified and other
// documents, names that sort by bytes, volumes, escapes, pages and no pages.
inline void fill_sample_catalogue(sql::Connection& c) {
  GroupRow lower{.id = "M-000002", .name = "b-поставка", .folder_path = "3_Материалы/M002"};
  lower.material_category = "Бетон";
  lower.volume = 0.5;
  lower.unit = "м3";
  lower.organization = "ООО \"Ромашка\"";
  lower.note = "примечание\x01";
  add_group(c, lower);
  GroupRow upper{.id = "M-000001", .name = "B-поставка", .folder_path = " 3_Материалы/M001 "};
  upper.material_category = "  ";
  upper.received_date = "2025-03-01";
  upper.volume = 25.0;
  upper.unit = " т ";
  upper.supplier = "АО Сталь";
  upper.organization = "ООО Другое";
  add_group(c, upper);
  add_group(c, GroupRow{.id = "M-000003", .name = "Входящая", .is_incoming = true, .folder_path = "3_Материалы/_Входящие"});
  add_group(c, GroupRow{.id = "M-000004", .name = "Не проверена", .folder_path = "3_Материалы/M004"});
  add_group(c, GroupRow{.id = "M-000005", .name = "Без папки"});

  DocumentRow d1{.id = "DOC-000001", .group_id = "M-000001", .sort_order = 1, .page_count = 3};
  d1.doc_type = "Сертификат";
  d1.doc_number = "№ 12\"A\"\nстрока";
  d1.doc_date_from = "2025-01-10";
  d1.doc_date_to = "2026-01-10";
  d1.material_name = "  Арматура А500С  ";
  d1.manufacturer = "Завод";
  d1.batch_number = "П-7";
  d1.gost_tu = "ГОСТ 34028-2016";
  add_document(c, d1);
  for (int p = 1; p <= 3; ++p) add_page(c, "DOC-000001", p, "3_Материалы/M001/DOC-000001_" + std::to_string(p) + ".jpg");
  add_document(c, DocumentRow{.id = "DOC-000002", .group_id = "M-000001", .sort_order = 0, .page_count = 2});
  add_document(c, DocumentRow{.id = "DOC-000003", .group_id = "M-000001", .status = "recognized", .sort_order = 2});
  DocumentRow d4{.id = "DOC-000004", .group_id = "M-000002", .page_count = 1};
  d4.organization = "  ";
  add_document(c, d4);
  add_page(c, "DOC-000004", 1, "/mnt/scans/внешний.pdf");
  add_document(c, DocumentRow{.id = "DOC-000005", .group_id = "M-000003"});
  add_document(c, DocumentRow{.id = "DOC-000006", .group_id = "M-000004", .status = "pending"});
  add_document(c, DocumentRow{.id = "DOC-000007", .group_id = "M-000005"});

  add_group(c, GroupRow{.id = "S-000001", .section_id = "1_Схемы", .name = " Схема ", .folder_path = "1_Схемы\\S001"});
  DocumentRow s1{.id = "DOC-000010", .group_id = "S-000001", .page_count = 1};
  s1.doc_type = "Схема";
  s1.doc_number = "С-1";
  s1.organization = "Проектировщик";
  s1.doc_date_from = "2024-12-31";
  add_document(c, s1);
  add_page(c, "DOC-000010", 1, "1_Схемы/S001/s.png");
  DocumentRow s2{.id = "DOC-000011", .group_id = "S-000001"};
  s2.material_name = "";
  add_document(c, s2);

  add_group(c, GroupRow{.id = "R-000001", .section_id = "4_Рабочая документация", .name = "Том 1",
                        .folder_path = "4_Рабочая документация/R001"});
  DocumentRow r1{.id = "DOC-000020", .group_id = "R-000001", .page_count = 2};
  r1.doc_number = "123-КЖ";
  r1.sheet_number = "5";
  r1.revision_number = "1";
  r1.doc_date_from = "2024-06-01";
  add_document(c, r1);
  add_page(c, "DOC-000020", 1, "4_Рабочая документация/R001/1.pdf");
  add_page(c, "DOC-000020", 2, "4_Рабочая документация/R001/2.pdf");
}

// A project in a temp folder with its migrated database; removed afterwards.
class ExportDbTest : public ::testing::Test {
 protected:
  sql::Connection& conn() { return project_.conn(); }
  const std::filesystem::path& root() const { return project_.root(); }
  std::filesystem::path db_path() const { return db::database_file_path(root()); }
  std::filesystem::path json_target() const { return db::export_json_path(root()); }
  std::filesystem::path xlsx_target() const { return db::export_xlsx_path(root()); }

  testsupport::TempProject project_;
};

inline std::string read_text(const std::filesystem::path& p) {
  FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  FILE* f = std::fopen(p.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

}  // namespace export_test
