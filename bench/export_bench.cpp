// One project export (export.json and export.xlsx from one snapshot, as the export worker runs it)
// of a generated catalogue of N verified documents with three pages each, timed in turns with its
// baseline (a bare libxlsxwriter loop writing the same cells, plus writing the same JSON bytes):
// medians of the rounds and the median ratio with its range. Beside it the export's reads of the
// catalogue against a bare sqlite3 read of the same rows, and the workbook alone against the bare
// loop. Prints the peak memory of each size.
// Usage: bench_export [N ...]   (default 1000 10000 50000)
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "common/sql_columns.hpp"
#include "common/sqlite.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/migrations.hpp"
#include "core/export/export_content.hpp"
#include "core/export/export_files.hpp"
#include "core/export/export_json.hpp"
#include "core/export/export_xlsx.hpp"

namespace {

namespace sql = common::sql;
using namespace project_export;
volatile size_t sink = 0;

void check(const common::Status& s, const char* what) {
  if (!s) {
    std::fprintf(stderr, "%s: %s\n", what, s.error().c_str());
    std::exit(1);
  }
}

// Ten documents per group; 40% supplies, 20% each of the other sections.
void generate(sql::Connection& c, int documents) {
  check(catalogue::run_migrations(c), "migrations");
  check(c.exec("BEGIN"), "begin");
  auto group = sql::Statement::prepare(
      c,
      "INSERT INTO groups (id, section_id, name, folder_path, supplier, material_category, received_date, volume, unit) "
      "VALUES (?1, ?2, ?3, ?4, 'ООО Поставщик', 'Арматура', '2025-03-01', ?5, 'т')");
  auto doc = sql::Statement::prepare(
      c,
      "INSERT INTO documents (id, group_id, doc_type, doc_number, doc_date_from, doc_date_to, manufacturer, "
      "material_name, organization, batch_number, gost_tu, sheet_number, revision_number, status, page_count, "
      "sort_order, ocr_raw) VALUES (?1, ?2, 'Сертификат качества', ?3, '2025-01-10', '2026-01-10', 'Завод', "
      "'Арматура А500С d12', 'ООО Организация', 'П-77', 'ГОСТ 34028-2016', '3', '1', 'verified', 3, ?4, ?5)");
  auto page = sql::Statement::prepare(
      c,
      "INSERT INTO document_pages (id, document_id, page_num, filename, stored_path, is_pdf, file_size) "
      "VALUES (?1, ?2, ?3, ?4, ?5, 0, 123456)");
  if (!group || !doc || !page) std::exit(1);
  const char* sections[] = {"3_Материалы", "3_Материалы", "1_Схемы", "2_Протоколы", "4_Рабочая документация"};
  const std::string ocr(2000, 'x');  // recognition text kept with each document, never exported
  char id[64];
  for (int n = 0; n < documents; ++n) {
    int g = n / 10;
    std::snprintf(id, sizeof id, "G-%06d", g);
    std::string group_id = id;
    std::string section = sections[g % 5];
    if (n % 10 == 0) {
      group->reset();
      check(group->bind_all(group_id, section, "Группа " + std::to_string(g), section + "/" + group_id, 12.5 + g),
            "bind");
      check(group->run(), "group");
    }
    std::snprintf(id, sizeof id, "DOC-%06d", n + 1);
    std::string doc_id = id;
    doc->reset();
    check(doc->bind_all(doc_id, group_id, "№ " + std::to_string(n), n % 10, ocr), "bind");
    check(doc->run(), "doc");
    for (int p = 1; p <= 3; ++p) {
      std::snprintf(id, sizeof id, "%s-p%02d", doc_id.c_str(), p);
      std::string file = doc_id + "_" + std::to_string(p) + ".jpg";
      page->reset();
      check(page->bind_all(std::string(id), doc_id, p, file, section + "/" + group_id + "/" + file), "bind");
      check(page->run(), "page");
    }
  }
  check(c.exec("COMMIT"), "commit");
}

// The baseline: the same cells straight into libxlsxwriter, no rules, no checks.
void bare_workbook(const ExportRoot& root, const std::string& path) {
  lxw_workbook* book = workbook_new(path.c_str());
  auto str = [](lxw_worksheet* s, int r, int c, const std::string& v) {
    if (!v.empty()) worksheet_write_string(s, r, c, v.c_str(), nullptr);
  };
  auto opt = [&](lxw_worksheet* s, int r, int c, const OptText& v) {
    if (v) str(s, r, c, *v);
  };
  auto files = [](const std::vector<std::string>& list) {
    std::string out;
    for (const auto& f : list) out += (out.empty() ? "" : "\n") + f;
    return out;
  };
  lxw_worksheet* s = workbook_add_worksheet(book, "Материалы");
  int r = 1;
  for (const auto& x : root.supplies) {
    str(s, r, 0, x.quobel_supply_id), str(s, r, 1, x.external_id), str(s, r, 2, x.folder_path);
    str(s, r, 3, x.material_name), opt(s, r, 4, x.category), opt(s, r, 5, x.received_date);
    if (x.volume) worksheet_write_number(s, r, 6, *x.volume, nullptr);
    opt(s, r, 7, x.unit), opt(s, r, 8, x.supplier), opt(s, r, 9, x.note);
    worksheet_write_number(s, r, 10, static_cast<double>(x.documents.size()), nullptr);
    ++r;
  }
  s = workbook_add_worksheet(book, "Документы материалов");
  r = 1;
  for (const auto& x : root.supplies)
    for (const auto& d : x.documents) {
      str(s, r, 0, x.quobel_supply_id), str(s, r, 1, x.external_id), str(s, r, 2, d.quobel_id);
      str(s, r, 3, x.folder_path), str(s, r, 4, files(d.files)), opt(s, r, 5, d.document_type);
      opt(s, r, 6, d.document_number), opt(s, r, 7, d.document_date), opt(s, r, 8, d.document_date_to);
      worksheet_write_number(s, r, 9, d.pages_count, nullptr);
      opt(s, r, 10, d.organization), opt(s, r, 11, d.manufacturer), opt(s, r, 12, d.batch_number);
      opt(s, r, 13, d.gost_tu);
      ++r;
    }
  for (auto [name, items] : {std::pair{"Схемы", &root.schemes}, std::pair{"Протоколы", &root.protocols}}) {
    s = workbook_add_worksheet(book, name);
    r = 1;
    for (const auto& x : *items) {
      str(s, r, 0, x.quobel_id), str(s, r, 1, x.group_id), str(s, r, 2, x.external_id);
      str(s, r, 3, x.folder_path), str(s, r, 4, files(x.files)), opt(s, r, 5, x.document_type);
      opt(s, r, 6, x.document_number), str(s, r, 7, x.document_title), opt(s, r, 8, x.document_date);
      opt(s, r, 9, x.organization), worksheet_write_number(s, r, 10, x.pages_count, nullptr);
      ++r;
    }
  }
  s = workbook_add_worksheet(book, "Рабочая документация");
  r = 1;
  for (const auto& x : root.working_documentation) {
    str(s, r, 0, x.quobel_id), str(s, r, 1, x.group_id), str(s, r, 2, x.external_id);
    str(s, r, 3, x.folder_path), str(s, r, 4, files(x.files)), opt(s, r, 5, x.cipher);
    str(s, r, 6, x.sheet_title), opt(s, r, 7, x.sheet_number), opt(s, r, 8, x.revision);
    opt(s, r, 9, x.production_date), worksheet_write_number(s, r, 10, x.pages_count, nullptr);
    ++r;
  }
  workbook_close(book);
}

// A bare read of the rows the export reads, through the same statements, each prepared once and
// every column fetched as its stored kind: the groups of each section with their counts, the
// documents of each group, the pages of each document; in one read transaction, as the export.
size_t bare_reads(sqlite3* db) {
  static const std::string groups_sql =
      "SELECT " + sql::column_list<records::Group>(records::columns::kGroup, "g.") +
      ", COUNT(d.id) AS doc_count FROM groups g LEFT JOIN documents d ON d.group_id = g.id "
      "WHERE g.section_id = ?1 GROUP BY g.id ORDER BY g.name";
  static const std::string documents_sql = "SELECT " + std::string(catalogue::kDocumentColumns) +
                                           " FROM documents WHERE group_id = ?1 ORDER BY sort_order ASC, id ASC";
  static const std::string pages_sql = "SELECT " + std::string(catalogue::kPageColumns) +
                                       " FROM document_pages WHERE document_id = ?1 ORDER BY page_num";
  sqlite3_stmt *groups = nullptr, *documents = nullptr, *pages = nullptr;
  sqlite3_prepare_v2(db, groups_sql.c_str(), -1, &groups, nullptr);
  sqlite3_prepare_v2(db, documents_sql.c_str(), -1, &documents, nullptr);
  sqlite3_prepare_v2(db, pages_sql.c_str(), -1, &pages, nullptr);
  size_t bytes = 0, rows = 0;
  auto touch = [&](sqlite3_stmt* st) {
    ++rows;
    for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER: bytes += static_cast<size_t>(sqlite3_column_int64(st, c) & 1); break;
        case SQLITE_FLOAT: bytes += sqlite3_column_double(st, c) > 0; break;
        case SQLITE_TEXT:
          sqlite3_column_text(st, c);
          bytes += static_cast<size_t>(sqlite3_column_bytes(st, c));
          break;
        default: break;
      }
    }
  };
  sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
  std::vector<std::string> group_ids, document_ids;
  for (auto section : {kMaterialsSection, kSchemesSection, kProtocolsSection, kWorkingSection}) {
    sqlite3_reset(groups);
    sqlite3_bind_text(groups, 1, section.data(), static_cast<int>(section.size()), SQLITE_STATIC);
    group_ids.clear();
    while (sqlite3_step(groups) == SQLITE_ROW) {
      touch(groups);
      group_ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(groups, 0)));
    }
    for (const auto& group : group_ids) {
      sqlite3_reset(documents);
      sqlite3_bind_text(documents, 1, group.c_str(), -1, SQLITE_STATIC);
      document_ids.clear();
      while (sqlite3_step(documents) == SQLITE_ROW) {
        touch(documents);
        document_ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(documents, 0)));
      }
      for (const auto& document : document_ids) {
        sqlite3_reset(pages);
        sqlite3_bind_text(pages, 1, document.c_str(), -1, SQLITE_STATIC);
        while (sqlite3_step(pages) == SQLITE_ROW) touch(pages);
      }
    }
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(groups);
  sqlite3_finalize(documents);
  sqlite3_finalize(pages);
  sink = sink + bytes;
  return rows;
}

void run_size(int documents, int rounds) {
  auto dir = std::filesystem::temp_directory_path() / ("quobel-bench-export-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto db_file = (dir / "velbase.db").string();
  {
    auto database = catalogue::open_project_database(db_file);
    if (!database) std::exit(1);
    generate(database->conn(), documents);
  }
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);

  // One export run as the export worker makes it: its own connection, one snapshot, both files.
  auto export_run = [&] {
    auto database = catalogue::open_project_database(db_file);
    if (!database) std::exit(1);
    auto outcome = write_export_files(database->conn(), dir / "export.json", dir / "export.xlsx");
    check(outcome.json, "json");
    check(outcome.xlsx, "xlsx");
  };
  export_run();
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);

  auto database = catalogue::open_project_database(db_file);
  if (!database) std::exit(1);
  auto* conn = &database->conn();
  auto root = collect_export_data(*conn);
  if (!root) std::exit(1);
  const std::string json = export_json_text(*root);

  // Each side of a round timed on its own, in seconds, as in_turns takes them.
  auto timed = [](auto&& body) {
    return [body] {
      auto start = benchsupport::Clock::now();
      body();
      return benchsupport::seconds_since(start);
    };
  };
  using benchsupport::median_of;

  // The baseline of the whole run: the same cells straight into libxlsxwriter, and the same JSON
  // bytes written out (without the flushes the export makes so a power cut keeps a whole file).
  auto bare_run = [&] {
    bare_workbook(*root, (dir / "bare.xlsx").string());
    benchsupport::write_file(dir / "bare.json", json);
  };
  auto whole = benchsupport::in_turns(rounds, timed(bare_run), timed(export_run));
  const double export_seconds = median_of(whole.subject);
  std::printf(
      "%6d documents: export (one snapshot, both files) %.3f s, peak memory %.1f MiB (generation %.1f "
      "MiB); bare workbook + JSON write %.3f s: ratio %s%s\n",
      documents, export_seconds, after.ru_maxrss / 1024.0, before.ru_maxrss / 1024.0, median_of(whole.baseline),
      whole.ratio_text().c_str(),
      documents == 10000 ? (export_seconds < 0.4 ? "; under the 0.4 s goal" : "; OVER the 0.4 s goal") : "");

  size_t rows = 0;
  auto snapshot = [&] { check(collect_export_data(*conn) ? common::Status{} : common::fail("read"), "snapshot"); };
  auto bare_read = [&] { rows = bare_reads(conn->raw()); };
  auto reads = benchsupport::in_turns(rounds, timed(bare_read), timed(snapshot));
  std::printf(
      "        the export's reads (records) %.1f ms vs bare sqlite3 read of the same %zu rows %.1f ms: ratio "
      "%s (goal at most 2)\n",
      median_of(reads.subject) * 1e3, rows, median_of(reads.baseline) * 1e3, reads.ratio_text().c_str());

  auto ours_book = [&] { check(save_export_workbook(*root, dir / "ours.xlsx"), "workbook"); };
  auto bare_book = [&] { bare_workbook(*root, (dir / "bare.xlsx").string()); };
  auto book = benchsupport::in_turns(rounds, timed(bare_book), timed(ours_book));
  std::printf("        workbook %.3f s vs bare libxlsxwriter %.3f s: ratio %s\n", median_of(book.subject),
              median_of(book.baseline), book.ratio_text().c_str());
  std::fflush(stdout);
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 10000, 50000};
  std::printf(
      "export of N verified documents, three pages each (goal at 10000: under 0.4 s; "
      "run it on two cores, e.g. taskset -c 0,1)\n");
  std::fflush(stdout);
  for (int n : sizes) {
    // Each size in its own process, so its peak memory is its own.
    pid_t pid = ::fork();
    if (pid == 0) {
      run_size(n, n >= 50000 ? 5 : 7);
      std::fflush(stdout);
      std::_Exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  return 0;
}
