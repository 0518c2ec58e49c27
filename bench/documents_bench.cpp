// Search over 100,000 documents (or as many as given) and the listing of a 5,000-document group (as
// records, as the command's JSON answer, and as list_documents through the command table as the
// window calls it), on a generated catalogue, each against a bare SQLite loop that reads the same
// rows. The listings also show their page faults per call: fresh memory is most of a large
// answer's cost.
//   bench_documents [folder [documents]]   (default: a fresh temp folder, removed afterwards; the
//   folder is a project, its catalogue where the program keeps it)
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands.hpp"
#include "app/export_worker.hpp"
#include "bench/bench_support.hpp"
#include "common/sqlite.hpp"
#include "core/catalogue/document_list_json.hpp"
#include "core/catalogue/document_search.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/migrations.hpp"
#include "core/project/project_paths.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int kDocuments = 100000;
constexpr int kGroupSize = 5000;

const char* const kTypes[] = {"Паспорт качества",   "Декларация соответствия", "Сертификат соответствия",
                              "Товарная накладная", "Протокол испытаний",      "Акт входного контроля"};
const char* const kMakers[] = {"ООО «БетонСтрой»", "АО Металлург", "ЗАО КирпичЗавод", "ООО Арматура-Центр",
                               "ПАО ЦементИнвест"};
const char* const kMaterials[] = {"Бетон B25 W6 F150", "Арматура А500С ∅12", "Кирпич М150", "Щебень гранитный 5-20",
                                  "Песок строительный"};

bool check(const common::Status& s, const char* what) {
  if (!s) std::fprintf(stderr, "%s: %s\n", what, s.error().c_str());
  return static_cast<bool>(s);
}

bool generate(common::sql::Connection& conn) {
  if (!check(conn.exec("BEGIN"), "begin")) return false;
  for (int g = 0; g < kDocuments / kGroupSize; ++g) {
    char id[32], name[64];
    std::snprintf(id, sizeof id, "M-%06d", g + 1);
    std::snprintf(name, sizeof name, "Поставка №%d", g + 1);
    if (!check(common::sql::execute(conn, "INSERT INTO groups (id, section_id, name) VALUES (?1, '3_Материалы', ?2)",
                                    id, name),
               "group"))
      return false;
  }
  auto st = common::sql::Statement::prepare(
      conn,
      "INSERT INTO documents (id, group_id, doc_type, doc_number, doc_date_from, manufacturer, material_name, "
      "organization, batch_number, gost_tu, status, page_count, original_name, created_at, updated_at, sort_order, "
      "ocr_raw, ocr_confidence) "
      "VALUES (?1, ?2, ?3, ?4, '12.03.2025', ?5, ?6, 'ООО СтройКонтроль', ?7, 'ГОСТ 7473-2010', 'pending', 1, ?8, "
      "?9, ?9, ?10, ?11, ?12)");
  if (!check(st ? common::Status{} : common::fail(st.error()), "prepare")) return false;
  for (int i = 0; i < kDocuments; ++i) {
    // Groups are filled round-robin so one group's rows are spread over the whole table.
    const int group = i % (kDocuments / kGroupSize);
    char group_id[32], number[32], batch[32], original[64], created[32];
    std::snprintf(group_id, sizeof group_id, "M-%06d", group + 1);
    std::snprintf(number, sizeof number, "№ %d-%d", 1000 + i % 9000, i % 97);
    std::snprintf(batch, sizeof batch, "Партия %d", i % 500);
    std::snprintf(original, sizeof original, "Скан_%06d.pdf", i);
    std::snprintf(created, sizeof created, "2025-%02d-%02d %02d:%02d:%02d", 1 + i / 9000 % 12, 1 + i / 300 % 28,
                  i / 60 % 24, i % 60, i * 7 % 60);
    // Half the documents carry a recognition result, as after the service has read them.
    std::optional<std::string> raw;
    std::optional<double> confidence;
    if (i % 2) {
      raw = std::string("{\"document_type\":\"") + kTypes[i % 6] + "\",\"document_number\":\"" + number +
            "\",\"manufacturer\":\"" + kMakers[i % 5] + "\",\"material_name\":\"" + kMaterials[i % 5] +
            "\",\"batch_number\":\"" + batch + "\",\"gost_tu\":\"ГОСТ 7473-2010\",\"warnings\":[]}";
      confidence = 0.87;
    }
    st->reset();
    if (!check(st->bind_all(catalogue::format_document_id(i + 1), std::string(group_id), std::string(kTypes[i % 6]),
                            std::string(number), std::string(kMakers[i % 5]), std::string(kMaterials[i % 5]),
                            std::string(batch), std::string(original), std::string(created), i / 20, raw, confidence),
               "bind") ||
        !check(st->run(), "insert"))
      return false;
  }
  return check(conn.exec("COMMIT"), "commit");
}

// Best of `runs` timings in milliseconds.
double best_ms(int runs, const std::function<size_t()>& body, size_t& rows) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    rows = body();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

volatile size_t sink = 0;

// The baseline: the statement stepped with every column touched as text, nothing else.
size_t bare_rows(sqlite3* db, const std::string& sql, const char* arg) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return 0;
  if (arg) sqlite3_bind_text(st, 1, arg, -1, SQLITE_STATIC);
  size_t rows = 0, bytes = 0;
  const int cols = sqlite3_column_count(st);
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++rows;
    for (int c = 0; c < cols; ++c) {
      sqlite3_column_text(st, c);
      bytes += static_cast<size_t>(sqlite3_column_bytes(st, c));
    }
  }
  sqlite3_finalize(st);
  sink = sink + bytes;
  return rows;
}

void report(const char* what, double ours, size_t our_rows, double base, size_t base_rows) {
  std::printf("%-44s %9.2f ms (%zu docs)  baseline %8.2f ms (%zu rows)  ratio %.2f\n", what, ours, our_rows, base,
              base_rows, ours / base);
}

// The search also against the cheapest full read, every row in table order with nothing sorted.
void report_against_scan(double ours, double scan) {
  std::printf("  ratio to the table-order read %.2f\n", ours / scan);
}

double ms_of(const std::function<void()>& body) {
  auto t0 = Clock::now();
  body();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The search that reads every row, the plain scan it replaces and the table-order read, run in
// turns for `rounds` rounds: the median of each and the median ratio with its range, so a change
// of the machine's load between them moves all alike.
void search_in_turns(common::sql::Connection& conn, int rounds) {
  const char* needle = "  Нет такого  ";
  std::vector<double> search, scan, base, ratio;
  size_t found = 0, rows = 0;
  for (int r = 0; r < rounds; ++r) {
    base.push_back(ms_of([&] { rows = bare_rows(conn.raw(), "SELECT * FROM documents", nullptr); }));
    search.push_back(ms_of([&] {
      auto hits = catalogue::list_all_documents_with_group(conn, needle);
      if (!hits) std::fprintf(stderr, "search: %s\n", hits.error().c_str());
      found = hits ? hits->size() : 0;
    }));
    scan.push_back(ms_of([&] { (void)catalogue::scan_all_documents_with_group(conn, needle); }));
    ratio.push_back(search.back() / base.back());
  }
  std::printf(
      "search, no match, %d documents, %d rounds in turns: %.1f ms (%zu found); plain scan %.1f ms; "
      "table-order read %.1f ms (%zu rows)\n",
      kDocuments, rounds, median_of(search), found, median_of(scan), median_of(base), rows);
  std::printf("  ratio to the table-order read: median %.2f (%.2f-%.2f)\n", median_of(ratio),
              *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()));
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir;
  bool temporary = argc < 2;
  if (temporary) {
    std::string pattern = (fs::temp_directory_path() / "quobel-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    dir = pattern;
  } else {
    dir = argv[1];
    fs::create_directories(dir);
    if (argc > 2) kDocuments = std::max(kGroupSize, std::atoi(argv[2]) / kGroupSize * kGroupSize);
  }
  {
    const fs::path file = project::database_file_path(dir);
    const bool fresh = !fs::exists(file);
    fs::create_directories(file.parent_path());
    auto opened = catalogue::open_project_database(file.string());
    if (!opened) {
      std::fprintf(stderr, "open: %s\n", opened.error().c_str());
      return 1;
    }
    auto& conn = opened->conn();
    if (!check(catalogue::run_migrations(conn), "migrate")) return 1;
    if (fresh) {
      auto t0 = Clock::now();
      if (!generate(conn)) return 1;
      std::printf("generated %d documents in %.0f ms\n", kDocuments,
                  std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      // The catalogue as an older version leaves it: the search's index is built as at opening.
      if (!check(conn.exec("DELETE FROM document_search; DELETE FROM document_search_stale; "
                           "UPDATE document_search_state SET covered_from = (SELECT max(rowid) + 1 FROM documents)"),
                 "unindex"))
        return 1;
      const double built = ms_of([&] { check(catalogue::build_document_search(conn), "index"); });
      std::printf("indexed the existing catalogue for the search in %.0f ms (in the background at opening)\n", built);
    }
    search_in_turns(conn, 7);

    const std::string search_sql =
        "SELECT d.id, d.group_id, d.doc_type, d.doc_number, d.doc_date_from, d.doc_date_to, d.manufacturer, "
        "d.ocr_confidence, d.ocr_raw, d.status, d.page_count, d.original_name, d.created_at, d.updated_at, "
        "d.material_name, d.organization, d.batch_number, d.gost_tu, d.sheet_number, d.revision_number, "
        "d.sort_order, g.name AS group_name FROM documents d LEFT JOIN groups g ON d.group_id = g.id "
        "ORDER BY d.created_at DESC";
    size_t base_rows = 0, rows = 0;
    const double base_all = best_ms(
        5, [&] { return bare_rows(conn.raw(), search_sql, nullptr); }, base_rows);
    size_t scan_rows = 0;
    const double bare_scan = best_ms(
        5, [&] { return bare_rows(conn.raw(), "SELECT * FROM documents", nullptr); }, scan_rows);
    std::printf("bare read of every row in time order %.2f ms, in table order %.2f ms (%zu rows)\n", base_all,
                bare_scan, scan_rows);
    struct Query {
      const char* label;
      const char* text;
    } queries[] = {
        {"search, no match (reads all rows)", "  Нет такого  "},
        {"search, rare match (id)", "doc-099990"},
        {"search, common match (first 50)", "ПАСПОРТ"},
    };
    for (const auto& q : queries) {
      const double t = best_ms(
          5,
          [&] {
            auto r = catalogue::list_all_documents_with_group(conn, q.text);
            if (!r) std::fprintf(stderr, "search: %s\n", r.error().c_str());
            return r ? r->size() : 0;
          },
          rows);
      report(q.label, t, rows, base_all, base_rows);
      report_against_scan(t, bare_scan);
      // The goals: under 40 ms over 100,000 documents, under 200 ms over a million.
      const double goal = kDocuments > 100000 ? 200.0 : 40.0;
      if (t >= goal) std::printf("  over the %.0f ms goal\n", goal);
    }

    // A group's listing three ways, each in turns with the bare read of the same rows: the records
    // (catalogue::list_group_documents, what the export and the supply operations read), the
    // answer as the catalogue writes it (catalogue::group_documents_json), and list_documents
    // through the command table up to its answer, as the window calls it.
    const std::string list_sql = "SELECT " + std::string(catalogue::kDocumentColumns) +
                                 " FROM documents WHERE group_id = ?1 ORDER BY sort_order ASC, id ASC";
    app::ExportWorker no_exports([](const app::ExportJob&) {});
    app::Commands commands([](const std::string&, const std::string&) {}, no_exports);
    bool opened_project = false;
    commands.invoke("init_project", nlohmann::json{{"rootPath", dir.string()}}.dump(),
                    [&](common::Result<std::string> r) {
                      opened_project = static_cast<bool>(r);
                      if (!r) std::fprintf(stderr, "init_project: %s\n", r.error().c_str());
                    });
    if (!opened_project) return 1;
    const std::string list_args = nlohmann::json{{"groupId", "M-000007"}}.dump();
    struct Listing {
      const char* label;
      std::function<size_t()> run;
    } listings[] = {
        {"records of a group of 5,000 (list_group_documents)",
         [&] {
           auto r = catalogue::list_group_documents(conn, "M-000007");
           return r ? r->size() : 0;
         }},
        {"answer of list_documents, 5,000 (group_documents_json)",
         [&] {
           auto r = catalogue::group_documents_json(conn, "M-000007");
           return r ? r->size() : 0;
         }},
        {"list_documents of 5,000 through the command table",
         [&] {
           size_t bytes = 0;
           // The answer goes when the reply is done with it, as the window's does once it is sent.
           commands.invoke("list_documents", list_args, [&](common::Result<std::string> r) {
             if (r) bytes = r->size();
           });
           return bytes;
         }},
    };
    for (const auto& listing : listings) {
      size_t answered = 0;
      long faults = 0;
      constexpr int kRounds = 21;
      // Once before the rounds: the first call prepares its statements and fills its connection's
      // cache, which the faults a call would otherwise count.
      listing.run();
      auto t = benchsupport::in_turns(
          kRounds,
          [&] {
            auto start = benchsupport::Clock::now();
            base_rows = bare_rows(conn.raw(), list_sql, "M-000007");
            return benchsupport::seconds_since(start);
          },
          [&] {
            const long faults_before = minor_faults();
            auto start = benchsupport::Clock::now();
            answered = listing.run();
            const double seconds = benchsupport::seconds_since(start);
            faults += minor_faults() - faults_before;
            return seconds;
          });
      std::printf("%-56s %8.2f ms  bare read %8.2f ms (%zu rows)  ratio %s  %ld page faults a call%s\n", listing.label,
                  benchsupport::median_of(t.subject) * 1e3, benchsupport::median_of(t.baseline) * 1e3, base_rows,
                  t.ratio_text().c_str(), faults / kRounds, answered == 0 ? "  (answered nothing)" : "");
    }
  }
  if (temporary) fs::remove_all(dir);
  return 0;
}
