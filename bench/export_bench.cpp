// One project export (export.json, then export.xlsx, each from its own snapshot) of a generated
// catalogue of N verified documents with three pages each. Prints the time and peak memory of
// each size, and the workbook part as a ratio to a bare libxlsxwriter loop writing the same cells.
// Usage: bench_export [N ...]   (default 1000 10000 50000)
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

#include "common/sqlite.hpp"
#include "core/catalogue/migrations.hpp"
#include "core/export/export_content.hpp"
#include "core/export/export_json.hpp"
#include "core/export/export_xlsx.hpp"

namespace {

namespace sql = common::sql;
using namespace project_export;
using Clock = std::chrono::steady_clock;

void check(const common::Status& s, const char* what) {
  if (!s) {
    std::fprintf(stderr, "%s: %s\n", what, s.error().c_str());
    std::exit(1);
  }
}

// Ten documents per group; 40% supplies, 20% each of the other sections.
void generate(sql::Connection& c, int documents) {
  check(db::run_migrations(c), "migrations");
  check(c.exec("BEGIN"), "begin");
  auto group = sql::Statement::prepare(c,
      "INSERT INTO groups (id, section_id, name, folder_path, supplier, material_category, received_date, volume, unit) "
      "VALUES (?1, ?2, ?3, ?4, 'ООО Поставщик', 'Арматура', '2025-03-01', ?5, 'т')");
  auto doc = sql::Statement::prepare(c,
      "INSERT INTO documents (id, group_id, doc_type, doc_number, doc_date_from, doc_date_to, manufacturer, "
      "material_name, organization, batch_number, gost_tu, sheet_number, revision_number, status, page_count, "
      "sort_order, ocr_raw) VALUES (?1, ?2, 'Сертификат качества', ?3, '2025-01-10', '2026-01-10', 'Завод', "
      "'Арматура А500С d12', 'ООО Организация', 'П-77', 'ГОСТ 34028-2016', '3', '1', 'verified', 3, ?4, ?5)");
  auto page = sql::Statement::prepare(c,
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

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of a few rounds, so one scheduling hiccup does not decide the ratio.
template <class F>
double best_of(int rounds, F&& f) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    f();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

void run_size(int documents) {
  auto dir = std::filesystem::temp_directory_path() / ("quobel-bench-export-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto db_file = (dir / "velbase.db").string();
  {
    auto database = db::open_project_database(db_file);
    if (!database) std::exit(1);
    generate(database->conn(), documents);
  }
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);

  // The export's own connection, as an export run opens it.
  auto database = db::open_project_database(db_file);
  if (!database) std::exit(1);
  auto* conn = &database->conn();
  auto start = Clock::now();
  check(write_export_json(*conn, dir / "export.json"), "json");
  check(write_export_xlsx(*conn, dir / "export.xlsx"), "xlsx");
  double export_seconds = seconds_since(start);
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);

  auto root = collect_export_data(*conn);
  if (!root) std::exit(1);
  int rounds = documents >= 50000 ? 2 : 3;
  double ours = best_of(rounds, [&] { check(save_export_workbook(*root, dir / "ours.xlsx"), "workbook"); });
  double bare = best_of(rounds, [&] { bare_workbook(*root, (dir / "bare.xlsx").string()); });

  std::printf("%6d documents: export %.3f s, peak memory %.1f MiB (generation %.1f MiB); "
              "workbook %.3f s vs bare libxlsxwriter %.3f s: ratio %.2f\n",
              documents, export_seconds, after.ru_maxrss / 1024.0, before.ru_maxrss / 1024.0, ours, bare,
              ours / bare);
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 10000, 50000};
  std::printf("export of N verified documents, three pages each (targets: under 2 s at 10000; ratio under 1.5)\n");
  std::fflush(stdout);
  for (int n : sizes) {
    // Each size in its own process, so its peak memory is its own.
    pid_t pid = ::fork();
    if (pid == 0) {
      run_size(n);
      std::fflush(stdout);
      std::_Exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  return 0;
}
