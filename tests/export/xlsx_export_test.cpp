// export.xlsx read back with openpyxl: sheets, headers, widths, frozen header, filter, cell kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/fs.hpp"
#include "core/export/export_files.hpp"
#include "core/export/export_xlsx.hpp"
#include "export_fixture.hpp"
#include "tests/support/build_paths.hpp"

namespace {

using namespace export_test;
using nlohmann::json;
using project_export::write_export_xlsx;

// Runs tests/export/read_xlsx.py through /usr/bin/python3 and parses its stdout as JSON. Both
// paths are wrapped in single quotes so that names with spaces or Cyrillic letters each reach the
// script as one argument.
json read_back(const std::filesystem::path& file) {
  std::string cmd = "/usr/bin/python3 '" + (testsupport::source_dir() / "tests/export/read_xlsx.py").string() + "' '" +
                    file.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  EXPECT_TRUE(p);
  // When popen fails, the test is already marked failed and a null json comes back, so the later
  // lookups simply find nothing.
  if (!p) return json();
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  // A non-zero exit status from the script prints everything it wrote, to show why it failed.
  EXPECT_EQ(rc, 0) << out;
  // Parses with exceptions turned off: bad output gives a discarded value instead of throwing, and
  // the expectations that follow then fail on it.
  return json::parse(out, nullptr, false);
}

// Finds a sheet by its "name" field with a linear search. On a miss it records a failure and
// returns a static null json, so callers can still index into it without a dangling reference.
const json& sheet(const json& book, const std::string& name) {
  for (const auto& s : book)
    if (s["name"] == name) return s;
  static const json none;
  ADD_FAILURE() << "no sheet " << name;
  return none;
}

// Cells compare as two-element arrays of kind and value: "s" for text and "n" for a number, the
// form the read-back uses throughout these tests.
json text(const char* v) { return json::array({"s", v}); }
json number(double v) { return json::array({"n", v}); }

// One expected sheet: its name and, in column order, each column's header text with its width in
// characters.
struct SheetFrame {
  const char* name;
  std::vector<std::pair<const char*, double>> columns;  // header, width
};

// clang-format off
const SheetFrame kFrames[] = {
    {"Материалы",
     {{"quobel_supply_id", 18}, {"external_id", 14}, {"folder_path", 42}, {"material_name", 34}, {"category", 18},
      {"received_date", 16}, {"volume", 12}, {"unit", 10}, {"supplier", 28}, {"note", 32}, {"documents_count", 16}}},
    {"Документы материалов",
     {{"quobel_supply_id", 18}, {"external_id", 14}, {"quobel_id", 16}, {"folder_path", 42}, {"files", 54},
      {"document_type", 24}, {"document_number", 24}, {"document_date", 16}, {"document_date_to", 16},
      {"pages_count", 12}, {"organization", 30}, {"manufacturer", 30}, {"batch_number", 22}, {"gost_tu", 28}}},
    {"Схемы",
     {{"quobel_id", 16}, {"group_id", 16}, {"external_id", 14}, {"folder_path", 42}, {"files", 54},
      {"document_type", 24}, {"document_number", 24}, {"document_title", 34}, {"document_date", 16},
      {"organization", 30}, {"pages_count", 12}}},
    {"Протоколы",
     {{"quobel_id", 16}, {"group_id", 16}, {"external_id", 14}, {"folder_path", 42}, {"files", 54},
      {"document_type", 24}, {"document_number", 24}, {"document_title", 34}, {"document_date", 16},
      {"organization", 30}, {"pages_count", 12}}},
    {"Рабочая документация",
     {{"quobel_id", 16}, {"group_id", 16}, {"external_id", 14}, {"folder_path", 42}, {"files", 54}, {"cipher", 28},
      {"sheet_title", 42}, {"sheet_number", 14}, {"revision", 12}, {"production_date", 18}, {"pages_count", 12}}},
};
// clang-format on

void expect_frame(const json& book) {
  // The workbook must have exactly five sheets, and they are checked by position in kFrames order,
  // not looked up by name.
  ASSERT_EQ(book.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const auto& frame = kFrames[i];
    const auto& s = book[i];
    SCOPED_TRACE(frame.name);
    EXPECT_EQ(s["name"], frame.name);
    EXPECT_EQ(s["freeze"], "A2");
    // The last column letter is 'A' plus the column count minus one, which covers up to 26
    // columns. The widest frame has 14 columns, giving 'N' and a filter of A1:N1.
    char last = static_cast<char>('A' + frame.columns.size() - 1);
    EXPECT_EQ(s["autofilter"], std::string("A1:") + last + "1");
    ASSERT_GE(s["rows"].size(), 1u);
    const auto& header = s["rows"][0];
    ASSERT_EQ(header.size(), frame.columns.size());
    for (size_t c = 0; c < frame.columns.size(); ++c) {
      std::string letter(1, static_cast<char>('A' + c));
      EXPECT_EQ(header[c], text(frame.columns[c].first)) << letter;
      // The writer adds the cell padding to the width in characters.
      EXPECT_NEAR(s["widths"][letter].get<double>(), frame.columns[c].second, 1.0) << letter;
      // Every header cell must be bold, have a thin border on all four sides and be centred.
      EXPECT_EQ(s["header_styles"][c],
                json::parse(R"({"bold":true,"border":["thin","thin","thin","thin"],"align":"center"})"))
          << letter;
    }
    // Only header cells may carry a style; every data cell must be unstyled.
    EXPECT_TRUE(s["styled_data_cells"].empty()) << s["styled_data_cells"];
  }
}

// Uses the base fixture unchanged, with no fixed clock, since the workbook checks here do not
// depend on the time.
class XlsxExport : public ExportDbTest {};

TEST_F(XlsxExport, EmptyProjectGivesFiveHeaderOnlySheets) {
  auto s = write_export_xlsx(conn(), xlsx_target());
  ASSERT_TRUE(s) << s.error();
  json book = read_back(xlsx_target());
  expect_frame(book);
  // With no catalogue data, every sheet holds only its header row.
  for (const auto& sh : book) EXPECT_EQ(sh["rows"].size(), 1u) << sh["name"];
  // The workbook's temporary file is named after the target with ".tmp.xlsx" appended, and it must
  // be gone after a successful write.
  EXPECT_FALSE(std::filesystem::exists(xlsx_target().string() + ".tmp.xlsx"));
}

TEST_F(XlsxExport, SampleCatalogueRowsAndCellKinds) {
  fill_sample_catalogue();
  auto s = write_export_xlsx(conn(), xlsx_target());
  ASSERT_TRUE(s) << s.error();
  json book = read_back(xlsx_target());
  expect_frame(book);
  const json null;

  // A control character is stored in the workbook's own escape form (_x0001_), which this reader
  // leaves as it stands.
  const auto& supplies = sheet(book, "Материалы")["rows"];
  // Three rows: the header and the two supplies of the sample catalogue.
  ASSERT_EQ(supplies.size(), 3u);
  // Blank category: no cell; unit trimmed; volume a number; documents counted after filtering.
  EXPECT_EQ(supplies[1],
            json::array({text("M-000001"), text("M001"), text("3_Материалы/M001"), text("Арматура А500С"), null,
                         text("2025-03-01"), number(25), text("т"), text("АО Сталь"), null, number(2)}));
  EXPECT_EQ(supplies[2], json::array({text("M-000002"), text("M002"), text("3_Материалы/M002"), text("b-поставка"),
                                      text("Бетон"), null, number(0.5), text("м3"), text("ООО \"Ромашка\""),
                                      text("примечание_x0001_"), number(1)}));

  // Four rows: the header, then M-000001's two documents, then M-000002's one.
  const auto& docs = sheet(book, "Документы материалов")["rows"];
  ASSERT_EQ(docs.size(), 4u);
  // A document with no files or fields still gets its pages_count as a number; its other empty
  // fields leave their cells empty (null).
  EXPECT_EQ(docs[1], json::array({text("M-000001"), text("M001"), text("DOC-000002"), text("3_Материалы/M001"), null,
                                  null, null, null, null, number(2), null, null, null, null}));
  EXPECT_EQ(docs[2][2], text("DOC-000001"));
  // Several files share one cell, joined by newlines, with no newline after the last one.
  EXPECT_EQ(docs[2][4], text("3_Материалы/M001/DOC-000001_1.jpg\n3_Материалы/M001/DOC-000001_2.jpg\n"
                             "3_Материалы/M001/DOC-000001_3.jpg"));
  EXPECT_EQ(docs[2][6], text("№ 12\"A\"\nстрока"));
  EXPECT_EQ(docs[2][13], text("ГОСТ 34028-2016"));
  EXPECT_EQ(docs[3][0], text("M-000002"));
  // A file outside the project folder keeps its absolute path.
  EXPECT_EQ(docs[3][4], text("/mnt/scans/внешний.pdf"));

  const auto& schemes = sheet(book, "Схемы")["rows"];
  ASSERT_EQ(schemes.size(), 3u);
  // external_id and folder_path are expected with a backslash here, while the file path in the
  // files column uses forward slashes.
  EXPECT_EQ(schemes[1], json::array({text("DOC-000010"), text("S-000001"), text("1_Схемы\\S001"), text("1_Схемы\\S001"),
                                     text("1_Схемы/S001/s.png"), text("Схема"), text("С-1"), text("Схема"),
                                     text("2024-12-31"), text("Проектировщик"), number(1)}));
  // An empty title and no pages leave their cells empty.
  EXPECT_EQ(schemes[2], json::array({text("DOC-000011"), text("S-000001"), text("1_Схемы\\S001"), text("1_Схемы\\S001"),
                                     null, null, null, null, null, null, number(0)}));
  // The protocols sheet holds only its header row.
  EXPECT_EQ(sheet(book, "Протоколы")["rows"].size(), 1u);

  const auto& working = sheet(book, "Рабочая документация")["rows"];
  ASSERT_EQ(working.size(), 2u);
  // sheet_number and revision are text cells ("5", "1"), unlike pages_count, which is a number.
  EXPECT_EQ(working[1],
            json::array({text("DOC-000020"), text("R-000001"), text("R001"), text("4_Рабочая документация/R001"),
                         text("4_Рабочая документация/R001/1.pdf\n4_Рабочая документация/R001/2.pdf"), text("123-КЖ"),
                         text("Том 1"), text("5"), text("1"), text("2024-06-01"), number(2)}));
}

TEST_F(XlsxExport, AbsentOrNonFiniteVolumeLeavesItsCellEmpty) {
  GroupRow g{.id = "M-000001", .name = "g", .folder_path = "3_Материалы/M001"};
  put_group_row(g);
  put_document_row(DocumentRow{.id = "DOC-000001", .group_id = g.id});
  // The values tried are NULL and overflowing literals that SQLite keeps as positive and negative
  // infinity. The UPDATE has no WHERE clause, which is fine because the test makes only one group.
  for (const char* value : {"NULL", "1e999", "-1e999"}) {
    EXPECT_TRUE(sql::execute(conn(), std::string("UPDATE groups SET volume = ") + value)) << value;
    auto s = write_export_xlsx(conn(), xlsx_target());
    EXPECT_TRUE(s) << value << ": " << s.error();
    // Skips the read-back when the write failed, so the check does not run against a workbook left
    // over from an earlier pass.
    if (!s) continue;
    json book = read_back(xlsx_target());
    const auto& row = sheet(book, "Материалы")["rows"][1];
    // Column 6 is volume, which stays empty; column 10 is documents_count, which still counts the
    // one document.
    EXPECT_EQ(row[6], json()) << value;
    EXPECT_EQ(row[10], number(1));
  }
}

TEST_F(XlsxExport, AWriterErrorSavesNothingAndKeepsThePreviousFile) {
  GroupRow g{.id = "M-000001", .name = "g", .folder_path = "3_Материалы/M001"};
  put_group_row(g);
  DocumentRow d{.id = "DOC-000001", .group_id = g.id};
  d.doc_number = std::string(32768, 'x');  // one more than a cell holds
  put_document_row(d);
  write_file(xlsx_target(), "previous");
  auto s = write_export_xlsx(conn(), xlsx_target());
  ASSERT_FALSE(s);
  // The error text must mention the 32,767 limit.
  EXPECT_NE(s.error().find("32,767"), std::string::npos) << s.error();
  EXPECT_EQ(read_file(xlsx_target()), "previous");
  // A failed workbook write also removes its temporary file.
  EXPECT_FALSE(std::filesystem::exists(xlsx_target().string() + ".tmp.xlsx"));
}

// The file system as it is, but a change to the catalogue is committed by another program right
// when export.json takes its place, before the workbook is written.
class ChangeAtJsonRename : public common::fs::FaultyFileSystem {
 public:
  // Runs at most once: rename clears it with std::exchange before calling it, so the workbook's
  // later rename does not run it again, and the test reads the cleared value as proof that it ran.
  std::function<void()> change;
  common::Status rename(const common::fs::Path& from, const common::fs::Path& to) override {
    // The rename is done first, so the change is committed after export.json is in place but
    // before the workbook is written.
    auto done = FaultyFileSystem::rename(from, to);
    if (to.filename() == "export.json" && change) std::exchange(change, nullptr)();
    return done;
  }
};

// An export run's two files show the same state of the catalogue, whatever is committed while
// they are written; the next run shows the change in both.
TEST_F(XlsxExport, BothFilesOfARunShowOneSnapshot) {
  fill_sample_catalogue();
  auto other_database = open_db(db_path());
  ChangeAtJsonRename files;
  files.change = [&] {
    auto s = sql::execute(other_database.conn(), "UPDATE documents SET status = 'pending' WHERE id = 'DOC-000010'");
    EXPECT_TRUE(s) << s.error();
  };
  // Gathers the scheme ids from export.json's schemes.items and from the first column of the
  // "Схемы" sheet, skipping the header. The [0][1] lookup takes the text out of the ["s", id]
  // cell.
  auto ids_in_both = [&] {
    std::vector<std::string> from_json, from_sheet;
    const json text = json::parse(read_file(json_target()));
    for (const auto& item : text["schemes"]["items"]) from_json.push_back(item["quobel_id"]);
    const json book = read_back(xlsx_target());
    const auto& rows = sheet(book, "Схемы")["rows"];
    for (size_t r = 1; r < rows.size(); ++r) from_sheet.push_back(rows[r][0][1]);
    return std::pair{from_json, from_sheet};
  };
  {
    common::fs::ScopedFileSystem scope(files);
    auto outcome = project_export::write_export_files(conn(), json_target(), xlsx_target());
    ASSERT_TRUE(outcome.json) << outcome.json.error();
    ASSERT_TRUE(outcome.xlsx) << outcome.xlsx.error();
  }
  // An empty change proves the callback ran during the export.
  ASSERT_FALSE(files.change);  // the change was made
  auto [json_ids, sheet_ids] = ids_in_both();
  // Both files still list DOC-000010, even though its status was changed while the run was in
  // progress.
  EXPECT_EQ(json_ids, (std::vector<std::string>{"DOC-000010", "DOC-000011"}));
  EXPECT_EQ(sheet_ids, json_ids);

  auto next = project_export::write_export_files(conn(), json_target(), xlsx_target());
  ASSERT_TRUE(next.json && next.xlsx);
  auto [json_after, sheet_after] = ids_in_both();
  // The next run reads the committed status and drops DOC-000010 from both files.
  EXPECT_EQ(json_after, (std::vector<std::string>{"DOC-000011"}));
  EXPECT_EQ(sheet_after, json_after);
}

}  // namespace
