/*
 * Reads and writes the smart import's tables: batches, page candidates, document drafts and supply
 * drafts. Strict readers go through read_all, which prepares the query, binds its arguments and
 * maps each row through common::sql::read_row with a column table from smart_columns, so the
 * SELECT list and the mapping come from the same table. load_batch_composition combines four such
 * reads for one batch. The file also forms the batch-scoped ids and converts string lists to and
 * from the JSON text kept in columns.
 */
#include "core/smart/smart_store.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/json_writer.hpp"
#include "core/smart/smart_columns.hpp"

namespace smart {

// Built at compile time from the candidate column table, so a query using it selects columns in
// the order candidate_from_row reads them.
const std::string_view kCandidateColumns = common::sql::column_names<smart_columns::kCandidate>;

using common::fail;
using common::Result;
using common::Status;
using common::sql::Connection;
using common::sql::Statement;
using common::sql::Type;
using records::SmartBatch;
using records::SmartDocumentDraft;
using records::SmartPageCandidate;
using records::SmartSupplyDraft;

namespace {

constexpr std::string_view kBatchColumns = common::sql::column_names<smart_columns::kBatch>;

// table is a reference template parameter, so each alias below binds one record type to its column
// table at compile time.
template <class R, const auto& table>
Result<R> from_row(const Statement& st) {
  return common::sql::read_row<R>(st, table);
}

constexpr auto batch_from_row = from_row<SmartBatch, smart_columns::kBatch>;
constexpr auto candidate_from_row = from_row<SmartPageCandidate, smart_columns::kCandidate>;
constexpr auto document_draft_from_row = from_row<SmartDocumentDraft, smart_columns::kDocumentDraft>;
constexpr auto supply_draft_from_row = from_row<SmartSupplyDraft, smart_columns::kSupplyDraft>;

// Runs a query with its arguments and maps every row strictly: the first error ends the read.
template <class Mapper, class... Args>
auto read_all(Connection& conn, const std::string& sql, Mapper map, const Args&... args)
    -> Result<std::vector<typename decltype(map(std::declval<const Statement&>()))::value_type>> {
  using Row = typename decltype(map(std::declval<const Statement&>()))::value_type;
  // The row type is the value type of the mapper's Result, so one helper serves all four record
  // kinds; the statement is prepared anew on each call.
  auto st = Statement::prepare(conn, sql);
  if (!st) return fail(st.error());
  if (auto b = st->bind_all(args...); !b) return fail(b.error());
  std::vector<Row> rows;
  while (true) {
    auto step = st->step();
    if (!step) return fail(step.error());
    // A false step means the rows have run out; an error from stepping or from mapping discards
    // every row read so far.
    if (!*step) break;
    auto row = map(*st);
    if (!row) return fail(row.error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

std::string numbered(std::string_view batch_id, std::string_view letters, int64_t number) {
  // Batch "SB-000001", letters "pc" and number 7 give "SB-000001-pc0007"; 12345 gives
  // "SB-000001-pc12345", since the width is only a minimum.
  return fmt::format("{}-{}{:04}", batch_id, letters, number);
}

}  // namespace

std::string now_timestamp() { return common::utc_now_text(); }

std::string smart_batch_id(int64_t number) { return fmt::format("SB-{:06}", number); }
std::string candidate_id(std::string_view batch_id, int64_t number) { return numbered(batch_id, "pc", number); }
std::string document_draft_id(std::string_view batch_id, int64_t number) { return numbered(batch_id, "dd", number); }
std::string supply_draft_id(std::string_view batch_id, int64_t number) { return numbered(batch_id, "sd", number); }

Result<std::vector<std::string>> parse_string_list(std::string_view json) {
  // The parser would pass over a byte-order mark; only JSON white space may stand before the list.
  if (json.substr(0, 3) == "\xEF\xBB\xBF") return fail("syntax error: byte-order mark before the list");
  try {
    nlohmann::json value = nlohmann::json::parse(json);
    // A top-level value that is not an array fails with its type named, e.g. "expected a sequence,
    // found string".
    if (!value.is_array()) return fail(fmt::format("expected a sequence, found {}", value.type_name()));
    std::vector<std::string> list;
    list.reserve(value.size());
    for (const auto& item : value) {
      // The whole list fails on the first non-string item, with no partial result.
      if (!item.is_string()) return fail(fmt::format("expected a string, found {}", item.type_name()));
      list.push_back(item.get<std::string>());
    }
    return list;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

std::string string_list_json(const std::vector<std::string>& list) {
  common::JsonWriter w;
  w.begin_array();
  for (const auto& s : list) w.value(s);
  w.end_array();
  return w.take();
}

Result<std::optional<SmartBatch>> get_batch(Connection& conn, const std::string& batch_id) {
  auto rows = read_all(conn, fmt::format("SELECT {} FROM smart_batches WHERE id = ?1", kBatchColumns), batch_from_row,
                       batch_id);
  if (!rows) return fail(rows.error());
  // No row gives an empty optional, not an error; if more than one row came back, only the first
  // would be returned.
  if (rows->empty()) return std::optional<SmartBatch>();
  return std::optional<SmartBatch>(std::move(rows->front()));
}

Result<std::vector<SmartBatch>> list_active_batches(Connection& conn) {
  // ORDER BY compares timestamps as text; in the "%Y-%m-%d %H:%M:%S" form, text order is time
  // order, and created_at breaks ties.
  return read_all(conn,
                  fmt::format("SELECT {} FROM smart_batches WHERE status NOT IN ('confirmed', 'discarded') "
                              "ORDER BY updated_at DESC, created_at DESC",
                              kBatchColumns),
                  batch_from_row);
}

Result<std::vector<SmartPageCandidate>> list_batch_candidates(Connection& conn, const std::string& batch_id) {
  // The order by file index, then page number, is the one the splitter's per-file selection and
  // page pairing depend on.
  return read_all(conn,
                  fmt::format("SELECT {} FROM smart_page_candidates WHERE batch_id = ?1 "
                              "ORDER BY source_file_index, source_page_num",
                              kCandidateColumns),
                  candidate_from_row, batch_id);
}

Result<std::vector<SmartDocumentDraft>> list_document_drafts(Connection& conn, const std::string& batch_id) {
  return read_all(conn,
                  fmt::format("SELECT {} FROM smart_document_drafts WHERE batch_id = ?1 ORDER BY sort_order",
                              common::sql::column_names<smart_columns::kDocumentDraft>),
                  document_draft_from_row, batch_id);
}

Result<std::vector<SmartSupplyDraft>> list_supply_drafts(Connection& conn, const std::string& batch_id) {
  return read_all(conn,
                  fmt::format("SELECT {} FROM smart_supply_drafts WHERE batch_id = ?1 ORDER BY sort_order",
                              common::sql::column_names<smart_columns::kSupplyDraft>),
                  supply_draft_from_row, batch_id);
}

Result<records::SmartBatchComposition> load_batch_composition(Connection& conn, const std::string& batch_id) {
  // The batch is read first so a missing id fails with its own message instead of giving empty
  // lists; any later read's error ends the call.
  auto batch = get_batch(conn, batch_id);
  if (!batch) return fail(batch.error());
  if (!*batch) return fail("Batch not found: " + batch_id);
  auto supplies = list_supply_drafts(conn, batch_id);
  if (!supplies) return fail(supplies.error());
  auto documents = list_document_drafts(conn, batch_id);
  if (!documents) return fail(documents.error());
  auto candidates = list_batch_candidates(conn, batch_id);
  if (!candidates) return fail(candidates.error());
  records::SmartBatchComposition c;
  c.batch_id = batch_id;
  // section_id comes from the batch row; the drafts and candidates keep their query order.
  c.section_id = (*batch)->section_id;
  c.supplies = std::move(*supplies);
  c.documents = std::move(*documents);
  c.candidates = std::move(*candidates);
  return c;
}

std::vector<SmartPageCandidate> collect_candidate_rows(Statement& rows) {
  std::vector<SmartPageCandidate> out;
  while (true) {
    auto step = rows.step();
    if (!step || !*step) break;
    if (auto c = candidate_from_row(rows)) out.push_back(std::move(*c));
  }
  return out;
}

std::vector<std::string> collect_candidate_stored_paths(Statement& rows) {
  std::vector<std::string> out;
  while (true) {
    auto step = rows.step();
    if (!step || !*step) break;
    // Only column 0 is read, so the caller's statement must select the stored path first; a row
    // whose text cannot be read is skipped.
    if (auto p = rows.text(0)) out.push_back(std::move(*p));
  }
  return out;
}

Result<int64_t> read_candidate_count_row(Connection& conn, const std::string& batch_id) {
  return common::sql::query_one<int64_t>(conn, "SELECT COUNT(*) FROM smart_page_candidates WHERE batch_id = ?1",
                                         batch_id);
}

Status set_batch_status(Connection& conn, const std::string& batch_id, const std::string& status,
                        const std::optional<std::string>& at) {
  // A caller that passes at stamps the batch with the same time as its own change; otherwise the
  // current time is taken at this call.
  return common::sql::execute(conn, "UPDATE smart_batches SET status = ?1, updated_at = ?2 WHERE id = ?3", status,
                              at ? *at : now_timestamp(), batch_id);
}

Status save_batch_document_kind(Connection& conn, const std::string& batch_id, const std::string& document_kind,
                                std::optional<double> confidence, const std::vector<std::string>& reason_codes,
                                std::optional<int32_t> source_page_count) {
  std::optional<std::string> reasons;
  // An empty list is stored as no value rather than as an empty JSON array.
  if (!reason_codes.empty()) reasons = string_list_json(reason_codes);
  std::optional<int64_t> pages;
  // Widened to int64_t for binding; a missing count stays an empty optional.
  if (source_page_count) pages = *source_page_count;
  return common::sql::execute(conn,
                              "UPDATE smart_batches SET document_kind = ?1, document_kind_confidence = ?2, "
                              "document_kind_reason_codes_json = ?3, source_page_count = ?4, updated_at = ?5 "
                              "WHERE id = ?6",
                              document_kind, confidence, reasons, pages, now_timestamp(), batch_id);
}

}  // namespace smart
