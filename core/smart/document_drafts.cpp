/*
 * Turns a batch's recognized page candidates into document drafts and stores them in place of the
 * batch's earlier drafts. compose_document_drafts refuses a confirmed or discarded batch, then
 * reads the candidates that have recognition JSON in file and page order. group_pages walks them
 * with one OpenDraft, closing it whenever a page does not join. Outside working documentation,
 * merge_by_number then folds drafts that share a normalized document number into the first of
 * them. Each draft is renumbered and rebuilt by build_document_draft_from_pages, and the set is
 * written within one savepoint.
 */
#include "core/smart/document_drafts.hpp"

#include <algorithm>
#include <charconv>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "common/text.hpp"
#include "core/records/recognition_json.hpp"
#include "core/smart/batch_guard.hpp"
#include "core/smart/smart_normalization.hpp"
#include "core/smart/smart_recognition_store.hpp"
#include "core/smart/smart_savepoint.hpp"
#include "core/smart/smart_store.hpp"

namespace smart {

using common::fail;
using common::Result;
using common::Status;
using common::sql::Connection;
using records::PageRecognition;
using records::SmartDocumentDraft;

namespace {

// A missing confidence counts as 0.0. Under join's strict comparison, such a page can never become
// a draft's best page.
double confidence_value(const PageRecognition& page) { return page.confidence.value_or(0.0); }

bool is_true(const std::optional<bool>& flag) { return flag.value_or(false); }

// The chosen page is normalized before it is serialized, so the stored metadata is the normalized
// form, not the raw recognition.
std::optional<std::string> stored_form(const PageRecognition& chosen) {
  return records::serialize_page_recognition(normalize_recognition(chosen));
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The draft that grouping has open while it walks the pages.
struct OpenDraft {
  std::vector<std::string> ids;
  std::vector<PageRecognition> pages;
  std::optional<PageRecognition> best;
  std::optional<std::string> first_title;

  // Every page is kept, in order, for the appendix-warning filter. The best page must beat the
  // current best strictly and carry a metadata field, so with equal confidences (0.8 then 0.8) the
  // earlier page stays.
  void join(const std::string& id, const PageRecognition& page) {
    ids.push_back(id);
    pages.push_back(page);
    if (!first_title && is_title_like_page(page)) first_title = id;
    const double bar = best ? confidence_value(*best) : 0.0;
    if (confidence_value(page) > bar && has_metadata_field(page)) best = page;
  }
};

// Draft numbers start at 1: index 0 gives document_draft_id(batch_id, 1). compose_document_drafts
// reassigns the id and sort order and rebuilds the draft after merging.
SmartDocumentDraft finish_document_draft(const std::string& batch_id, size_t index, OpenDraft&& open) {
  SmartDocumentDraft d;
  d.id = document_draft_id(batch_id, static_cast<int64_t>(index) + 1);
  d.batch_id = batch_id;
  d.sort_order = static_cast<int32_t>(index);
  d.page_candidate_ids = std::move(open.ids);
  d.primary_page_candidate_id = open.first_title;
  if (open.best) {
    d.metadata_json = stored_form(*open.best);
    d.confidence = open.best->confidence;
    d.warnings = filter_resolved_appendix_warnings(open.best->warnings, open.pages);
  }
  if (!open.first_title) d.warnings.emplace_back(kNoTitlePageWarning);
  return d;
}

// Whether the page joins the open draft or starts a new one.
bool joins(const OpenDraft& open, const PageRecognition& page, bool working_documentation) {
  // The first page always opens the draft, and continuation, appendix or table pages always join,
  // working documentation included.
  if (open.ids.empty()) return true;
  if (is_continuation_like_page(page)) return true;
  // In working documentation, any other page than a blank one starts a new document.
  if (working_documentation) return page.page_role == "blank";
  // A page naming both a type and a number starts a new draft when either differs from the best
  // page's.
  if (open.best && page.document_type && page.document_number &&
      (page.document_type != open.best->document_type || page.document_number != open.best->document_number))
    return false;
  // Once the draft has a best page, blank pages join it. Otherwise a page joins only when it names
  // no type, number or material.
  if (open.best && page.page_role == "blank") return true;
  return !(page.document_type || page.document_number || page.material_name);
}

std::vector<SmartDocumentDraft> group_pages(const std::string& batch_id,
                                            const std::vector<records::SmartPageCandidate>& candidates,
                                            bool working_documentation) {
  std::vector<SmartDocumentDraft> finished;
  OpenDraft open;
  for (const auto& c : candidates) {
    PageRecognition page;
    // Recognition JSON that fails to parse is judged as a default PageRecognition, which carries
    // no fields.
    if (auto parsed = records::page_recognition_from_json(c.recognition_json.value_or(""))) page = std::move(*parsed);
    if (!joins(open, page, working_documentation)) {
      // finished.size() is the next index, so drafts are numbered in the order they close.
      finished.push_back(finish_document_draft(batch_id, finished.size(), std::move(open)));
      open = OpenDraft{};
    }
    open.join(c.id, page);
  }
  if (!open.ids.empty()) finished.push_back(finish_document_draft(batch_id, finished.size(), std::move(open)));
  return finished;
}

// The key comes from the stored metadata, which is parsed again. A draft without metadata, or with
// metadata that fails to parse, has no key and is never merged.
std::optional<std::string> draft_key(const SmartDocumentDraft& draft) {
  if (!draft.metadata_json) return std::nullopt;
  auto parsed = records::page_recognition_from_json(*draft.metadata_json);
  if (!parsed) return std::nullopt;
  return document_number_key(*parsed);
}

// Drafts of one document number are joined into the first of them, whatever their types. Each
// draft's key is read once and again only for a draft that absorbed another (its chosen page, and so
// its number, can change), so a large batch is not parsed once per pair of drafts.
std::vector<SmartDocumentDraft> merge_by_number(std::vector<SmartDocumentDraft> drafts, const RecognitionMap& map) {
  std::vector<SmartDocumentDraft> merged;
  std::vector<std::optional<std::string>> merged_keys;
  // Key -> positions in `merged` holding it; the first of them takes a draft of that key.
  std::unordered_map<std::string, std::set<size_t>> holders;
  // Example: drafts A (key "№1"), B ("2") and C ("№1") give [A, B]. C's pages are appended to A,
  // and A is rebuilt. An empty key is recorded but never looked up, so such drafts stay separate.
  for (auto& draft : drafts) {
    auto key = draft_key(draft);
    if (key && !key->empty()) {
      if (auto found = holders.find(*key); found != holders.end() && !found->second.empty()) {
        const size_t at = *found->second.begin();
        auto& kept = merged[at];
        kept.page_candidate_ids.insert(kept.page_candidate_ids.end(), draft.page_candidate_ids.begin(),
                                       draft.page_candidate_ids.end());
        // Absorbing pages can change the chosen page, and with it the key. The holders map then
        // moves this position to the new key. Two kept drafts may end up sharing a key; later
        // drafts of that key go to the earliest, because the set's begin() is the smallest
        // position.
        build_document_draft_from_pages(kept, map);
        auto rekeyed = draft_key(kept);
        if (rekeyed != merged_keys[at]) {
          if (merged_keys[at]) holders[*merged_keys[at]].erase(at);
          if (rekeyed) holders[*rekeyed].insert(at);
          merged_keys[at] = std::move(rekeyed);
        }
        continue;
      }
    }
    if (key) holders[*key].insert(merged.size());
    merged_keys.push_back(std::move(key));
    merged.push_back(std::move(draft));
  }
  return merged;
}

}  // namespace

bool is_continuation_like_page(const PageRecognition& page) {
  return page.page_role == "continuation" || page.page_role == "appendix" || page.page_role == "table" ||
         is_true(page.is_continuation) || is_true(page.is_appendix);
}

bool has_metadata_field(const PageRecognition& p) {
  return p.document_type || p.document_number || p.document_date_from || p.material_name || p.issuer_organization ||
         p.manufacturer || p.batch_number || p.gost_tu || p.sheet_number || p.revision_number;
}

// An explicit "title" role wins. Otherwise blank, continuation and appendix roles or flags exclude
// a page, and the page needs both a type and a number. A "table" role alone does not exclude it.
bool is_title_like_page(const PageRecognition& page) {
  if (page.page_role == "title") return true;
  if (page.page_role == "blank" || page.page_role == "continuation" || page.page_role == "appendix") return false;
  if (is_true(page.is_continuation) || is_true(page.is_appendix)) return false;
  if (!page.document_type) return false;
  return page.document_number.has_value();
}

// The number is trimmed and lowercased, then every Unicode whitespace is removed: " № 12 А "
// becomes "№12а". A number that is present but empty gives an empty key.
std::optional<std::string> document_number_key(const PageRecognition& page) {
  if (!page.document_number) return std::nullopt;
  std::string key;
  for (const auto& piece :
       common::split_unicode_whitespace(common::to_lower_full(common::trim_unicode(*page.document_number))))
    key += piece;
  return key;
}

// After each occurrence of a stem, the text up to the next newline, '.' or ';' is scanned, and
// every digit run in it is collected once, in order found. For "приложение 2, 3. далее" this gives
// [2, 3], and "приложение 2.1" gives only 2. A run too large for int32 is skipped.
std::vector<int32_t> appendix_numbers_in(std::string_view text) {
  static constexpr std::string_view kStems[] = {"приложение", "приложении", "приложения", "прил."};
  const std::string lower = common::to_lower_full(text);
  std::vector<int32_t> numbers;
  for (std::string_view stem : kStems) {
    for (size_t at = lower.find(stem); at != std::string::npos; at = lower.find(stem, at + stem.size())) {
      const size_t from = at + stem.size();
      const size_t to = lower.find_first_of("\n.;", from);
      const std::string_view piece =
          std::string_view(lower).substr(from, to == std::string::npos ? std::string::npos : to - from);
      size_t i = 0;
      while (i < piece.size()) {
        if (piece[i] < '0' || piece[i] > '9') {
          ++i;
          continue;
        }
        size_t j = i;
        while (j < piece.size() && piece[j] >= '0' && piece[j] <= '9') ++j;
        int32_t n = 0;
        auto [end, ec] = std::from_chars(piece.data() + i, piece.data() + j, n);
        if (ec == std::errc() && std::find(numbers.begin(), numbers.end(), n) == numbers.end()) numbers.push_back(n);
        i = j;
      }
    }
  }
  return numbers;
}

// Only warnings that mention an appendix and say it is not provided or missing can be resolved.
// The numbers they name must all appear in the hint, type or material of the continuation-like
// pages. A warning naming no number is resolved by any continuation-like page.
bool is_resolved_appendix_warning(std::string_view warning, const std::vector<PageRecognition>& pages) {
  const std::string lower = common::to_lower_full(warning);
  if (!contains(lower, "приложен")) return false;
  if (!contains(lower, "не представлен") && !contains(lower, "не предостав") && !contains(lower, "отсутств"))
    return false;
  const auto wanted = appendix_numbers_in(warning);
  std::vector<int32_t> shown;
  bool any_continuation = false;
  for (const auto& page : pages) {
    if (!is_continuation_like_page(page)) continue;
    any_continuation = true;
    for (const auto* field : {&page.page_number_hint, &page.document_type, &page.material_name}) {
      if (!*field) continue;
      for (int32_t n : appendix_numbers_in(**field))
        if (std::find(shown.begin(), shown.end(), n) == shown.end()) shown.push_back(n);
    }
  }
  if (wanted.empty()) return any_continuation;
  return std::all_of(wanted.begin(), wanted.end(),
                     [&](int32_t n) { return std::find(shown.begin(), shown.end(), n) != shown.end(); });
}

std::vector<std::string> filter_resolved_appendix_warnings(const std::vector<std::string>& warnings,
                                                           const std::vector<PageRecognition>& pages) {
  std::vector<std::string> kept;
  for (const auto& w : warnings)
    if (!is_resolved_appendix_warning(w, pages)) kept.push_back(w);
  return kept;
}

void build_document_draft_from_pages(SmartDocumentDraft& draft, const RecognitionMap& recognitions) {
  auto title_like = [&](const std::string& id) {
    auto it = recognitions.find(id);
    return it != recognitions.end() && is_title_like_page(it->second);
  };
  // The stable partition puts title-like pages first and keeps each group's order. An id with no
  // recognition goes after them, and it is then left out of `pages`.
  std::stable_partition(draft.page_candidate_ids.begin(), draft.page_candidate_ids.end(), title_like);
  draft.primary_page_candidate_id.reset();
  if (!draft.page_candidate_ids.empty() && title_like(draft.page_candidate_ids.front()))
    draft.primary_page_candidate_id = draft.page_candidate_ids.front();

  std::vector<PageRecognition> pages;
  for (const auto& id : draft.page_candidate_ids) {
    auto it = recognitions.find(id);
    if (it != recognitions.end()) pages.push_back(it->second);
  }
  const PageRecognition* chosen = nullptr;
  // Unlike OpenDraft::join, ">=" lets the last of equally confident pages win. The first page with
  // metadata is taken even at confidence 0.
  for (const auto& page : pages) {
    if (!has_metadata_field(page)) continue;
    if (!chosen || confidence_value(page) >= confidence_value(*chosen)) chosen = &page;
  }
  if (chosen) {
    draft.confidence = chosen->confidence;
    draft.metadata_json = stored_form(*chosen);
    draft.warnings = filter_resolved_appendix_warnings(chosen->warnings, pages);
  } else {
    draft.confidence.reset();
    draft.metadata_json.reset();
    draft.warnings.clear();
  }
  // The no-title warning is appended after filtering, so it is never filtered out.
  if (!draft.primary_page_candidate_id) draft.warnings.emplace_back(kNoTitlePageWarning);
}

Status insert_document_draft(Connection& conn, const SmartDocumentDraft& draft, const std::string& batch_id,
                             int32_t sort_order) {
  // The id and warning lists are stored as JSON strings. sort_order is passed separately from the
  // draft.
  return common::sql::execute(
      conn,
      "INSERT INTO smart_document_drafts (id, batch_id, primary_page_candidate_id, page_candidate_ids_json, "
      "metadata_json, confidence, warnings_json, sort_order)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      draft.id, batch_id, draft.primary_page_candidate_id, string_list_json(draft.page_candidate_ids),
      draft.metadata_json, draft.confidence, string_list_json(draft.warnings), static_cast<int64_t>(sort_order));
}

Result<std::vector<SmartDocumentDraft>> compose_document_drafts(Connection& conn, const std::string& batch_id) {
  auto batch = get_batch(conn, batch_id);
  if (!batch) return fail(batch.error());
  if (!*batch) return fail("Batch not found: " + batch_id);
  // A finished batch is refused before any row is read, so its drafts stay as they are.
  if (auto open = refuse_finished_batch(**batch); !open) return fail(open.error());

  auto rows = common::sql::Statement::prepare(conn, fmt::format("SELECT {}\n  FROM smart_page_candidates\n"
                                                                "  WHERE batch_id = ?1\n"
                                                                "    AND recognition_json IS NOT NULL\n"
                                                                "  ORDER BY source_file_index, source_page_num",
                                                                kCandidateColumns));
  if (!rows) return fail(rows.error());
  if (auto b = rows->bind_all(batch_id); !b) return fail(b.error());
  const auto candidates = collect_candidate_rows(*rows);
  // With no recognized candidates, the call returns before the savepoint, so drafts stored earlier
  // are left untouched.
  if (candidates.empty()) return std::vector<SmartDocumentDraft>{};

  const bool working_documentation = (*batch)->section_id == kWorkingDocumentationSection;
  auto drafts = group_pages(batch_id, candidates, working_documentation);
  const RecognitionMap map = collect_candidate_recognitions(candidates);
  // Working documentation keeps the grouping as it is: drafts sharing a number stay separate.
  if (!working_documentation) drafts = merge_by_number(std::move(drafts), map);

  // Merging leaves gaps in the numbering, so ids and sort orders are reassigned from 1 in final
  // order. Each draft is then rebuilt to order its pages and choose its metadata.
  for (size_t i = 0; i < drafts.size(); ++i) {
    drafts[i].id = document_draft_id(batch_id, static_cast<int64_t>(i) + 1);
    drafts[i].sort_order = static_cast<int32_t>(i);
    build_document_draft_from_pages(drafts[i], map);
  }
  // The delete and the inserts run within one savepoint. The first failing statement ends the call
  // with its error.
  auto stored = with_savepoint(conn, "compose_document_drafts", [&]() -> Status {
    if (auto st = common::sql::execute(conn, "DELETE FROM smart_document_drafts WHERE batch_id = ?1", batch_id); !st)
      return st;
    for (const auto& d : drafts) {
      if (auto st = insert_document_draft(conn, d, batch_id, d.sort_order); !st) return st;
    }
    return {};
  });
  if (!stored) return fail(stored.error());
  return drafts;
}

}  // namespace smart
