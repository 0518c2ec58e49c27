/*
 * Edits a composed batch's document drafts in the store. A move reads the batch's drafts and
 * candidate recognitions and builds the new draft list in memory. Each draft that gained or lost
 * pages is rebuilt from its page list, and then one write transaction writes every draft row,
 * deletes the emptied drafts, rewrites the supply drafts and marks the batch composed. A removal
 * deletes the draft row, its page candidates and all supply drafts of the batch, and composes
 * document and supply drafts again when candidates remain. Both refuse a finished batch first and
 * answer the reloaded composition.
 */
#include "core/smart/draft_editing.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include "core/smart/batch_guard.hpp"
#include "core/smart/document_drafts.hpp"
#include "core/smart/smart_recognition_store.hpp"
#include "core/smart/smart_store.hpp"
#include "core/smart/supply_drafts.hpp"

namespace smart {

using common::fail;
using common::Result;
using common::Status;
using common::sql::Connection;
using records::SmartBatchComposition;
using records::SmartDocumentDraft;

namespace {

// Exact string comparison by linear search; the lists are page and draft id lists of one batch.
bool holds(const std::vector<std::string>& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The number of a draft id of this batch ("SB-000001-dd0012" gives 12); none for other ids.
std::optional<uint64_t> draft_number(const std::string& batch_id, std::string_view id) {
  const std::string prefix = batch_id + "-dd";
  if (id.substr(0, prefix.size()) != prefix) return std::nullopt;
  id.remove_prefix(prefix.size());
  // The plus sign is skipped because std::from_chars does not accept one; with batch "SB-1",
  // "SB-1-dd+7" gives 7.
  if (!id.empty() && id.front() == '+') id.remove_prefix(1);
  if (id.empty()) return std::nullopt;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
  // The whole rest must be digits that fit uint64_t, so "SB-1-dd12a" or a number too large for
  // uint64_t gives none.
  if (ec != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return n;
}

// Tries the number after the highest one among this batch's draft ids and counts up until
// document_draft_id forms an id no draft has; with drafts numbered 3 and 12 the first try is 13.
// Ids of other forms count only in the taken check.
std::string new_draft_id(const std::string& batch_id, const std::vector<SmartDocumentDraft>& drafts) {
  uint64_t n = 0;
  for (const auto& d : drafts)
    if (auto k = draft_number(batch_id, d.id)) n = std::max(n, *k);
  auto taken = [&](const std::string& id) {
    return std::any_of(drafts.begin(), drafts.end(), [&](const auto& d) { return d.id == id; });
  };
  std::string id;
  do {
    id = document_draft_id(batch_id, static_cast<int64_t>(++n));
  } while (taken(id));
  return id;
}

// Rewrites the supply drafts after a move: the new draft joins the source's supply, the ids of
// every deleted draft leave every list, emptied supplies go and the others are renumbered.
Status rewrite_supply_drafts(Connection& conn, const std::string& batch_id, const std::string& source_id,
                             const std::optional<std::string>& new_id, const std::set<std::string>& deleted) {
  auto supplies = list_supply_drafts(conn, batch_id);
  if (!supplies) return fail(supplies.error());
  // A batch without supply drafts cannot take a move, and this failure fails the whole move.
  if (supplies->empty()) return fail(std::string(kSuppliesNotComposed));
  if (new_id) {
    // The new draft joins the first supply whose list holds the source draft; the source itself
    // may still be deleted later if it lost all its pages.
    auto owner = std::find_if(supplies->begin(), supplies->end(),
                              [&](const auto& s) { return holds(s.document_draft_ids, source_id); });
    if (owner == supplies->end()) return fail(std::string(kSourceSupplyNotFound));
    owner->document_draft_ids.push_back(*new_id);
  }
  // Surviving supplies are numbered 0, 1, 2… in listed order; an emptied supply's row is deleted
  // and takes no number.
  int64_t kept = 0;
  for (auto& s : *supplies) {
    std::erase_if(s.document_draft_ids, [&](const std::string& id) { return deleted.count(id) > 0; });
    Status st = s.document_draft_ids.empty()
                    ? common::sql::execute(conn, "DELETE FROM smart_supply_drafts WHERE id = ?1", s.id)
                    : common::sql::execute(conn,
                                           "UPDATE smart_supply_drafts SET document_draft_ids_json = ?1, sort_order = "
                                           "?2 WHERE id = ?3",
                                           string_list_json(s.document_draft_ids), kept++, s.id);
    if (!st) return st;
  }
  // If every supply emptied, the move fails rather than leave the batch without a supply.
  if (kept == 0) return fail(std::string(kNoSupplyLeft));
  return {};
}

// Both edits end here, so an edited batch reads as composed again.
Status mark_composed(Connection& conn, const std::string& batch_id) {
  return common::sql::execute(conn, "UPDATE smart_batches SET status = 'composed', updated_at = ?1 WHERE id = ?2",
                              now_timestamp(), batch_id);
}

}  // namespace

Result<SmartBatchComposition> move_pages_to_document_draft(Connection& conn, const std::string& batch_id,
                                                           const std::vector<std::string>& candidate_ids,
                                                           const std::optional<std::string>& target_draft_id) {
  if (candidate_ids.empty()) return fail(std::string(kNoPagesSelected));
  if (auto open = refuse_finished_batch(conn, batch_id); !open) return fail(open.error());
  auto drafts = list_document_drafts(conn, batch_id);
  if (!drafts) return fail(drafts.error());
  if (drafts->empty()) return fail(std::string(kNoDraftsToMoveBetween));
  auto candidates = list_batch_candidates(conn, batch_id);
  if (!candidates) return fail(candidates.error());
  const RecognitionMap map = collect_candidate_recognitions(*candidates);

  // moved gathers the selected pages in draft order, then page order; selected ids found in no
  // draft are ignored, and the first draft holding one is the source.
  std::vector<std::string> moved;
  const SmartDocumentDraft* source = nullptr;
  for (const auto& d : *drafts) {
    for (const auto& page : d.page_candidate_ids) {
      if (!holds(candidate_ids, page)) continue;
      moved.push_back(page);
      if (!source) source = &d;
    }
  }
  if (!source) return fail(std::string(kPagesNotInDrafts));
  const std::string source_id = source->id;

  std::optional<std::string> new_id;
  if (target_draft_id) {
    if (std::none_of(drafts->begin(), drafts->end(), [&](const auto& d) { return d.id == *target_draft_id; }))
      return fail("Document draft not found: " + *target_draft_id);
    // A target equal to the source writes nothing and answers the current composition, also when
    // other selected pages sit in other drafts.
    if (*target_draft_id == source_id) return load_batch_composition(conn, batch_id);
  } else {
    new_id = new_draft_id(batch_id, *drafts);
  }

  std::vector<SmartDocumentDraft> next;
  std::set<std::string> deleted;
  for (const auto& d : *drafts) {
    const bool is_target = target_draft_id && d.id == *target_draft_id;
    std::vector<std::string> remaining;
    for (const auto& page : d.page_candidate_ids)
      if (!holds(candidate_ids, page)) remaining.push_back(page);
    // Measured before the moved pages are appended, so the target counts as changed only through
    // is_target.
    const bool lost_pages = remaining.size() != d.page_candidate_ids.size();
    // The moved pages go after the target's remaining ones: target [a, b] with moved [c] becomes
    // [a, b, c]. Pages the target already held were taken out first and come back at the end.
    if (is_target) remaining.insert(remaining.end(), moved.begin(), moved.end());
    // The target is never deleted here, since moved is never empty at this point.
    if (remaining.empty()) {
      deleted.insert(d.id);
      continue;
    }
    SmartDocumentDraft copy = d;
    // Only drafts whose page list changed are rebuilt; the others are written back unchanged.
    if (is_target || lost_pages) {
      copy.page_candidate_ids = std::move(remaining);
      build_document_draft_from_pages(copy, map);
    }
    next.push_back(std::move(copy));
  }
  if (new_id) {
    SmartDocumentDraft fresh;
    fresh.id = *new_id;
    fresh.batch_id = batch_id;
    fresh.page_candidate_ids = moved;
    build_document_draft_from_pages(fresh, map);
    next.push_back(std::move(fresh));
  }
  // Plain string comparison of ids sets the new order, which becomes each draft's sort_order.
  std::sort(next.begin(), next.end(), [](const auto& a, const auto& b) { return a.id < b.id; });

  auto written = common::sql::with_write_transaction(conn, [&]() -> Status {
    // Each kept draft's row is deleted and inserted again with its index, so the rows get sort
    // orders 0 to n-1.
    for (size_t i = 0; i < next.size(); ++i) {
      if (auto st = common::sql::execute(conn, "DELETE FROM smart_document_drafts WHERE id = ?1", next[i].id); !st)
        return st;
      if (auto st = insert_document_draft(conn, next[i], batch_id, static_cast<int32_t>(i)); !st) return st;
    }
    for (const auto& id : deleted) {
      if (auto st = common::sql::execute(conn, "DELETE FROM smart_document_drafts WHERE id = ?1", id); !st) return st;
    }
    if (auto st = rewrite_supply_drafts(conn, batch_id, source_id, new_id, deleted); !st) return st;
    return mark_composed(conn, batch_id);
  });
  if (!written) return fail(written.error());
  return load_batch_composition(conn, batch_id);
}

Result<SmartBatchComposition> remove_document_draft(Connection& conn, const std::string& batch_id,
                                                    const std::string& draft_id) {
  if (auto open = refuse_finished_batch(conn, batch_id); !open) return fail(open.error());
  auto drafts = list_document_drafts(conn, batch_id);
  if (!drafts) return fail(drafts.error());
  auto draft = std::find_if(drafts->begin(), drafts->end(), [&](const auto& d) { return d.id == draft_id; });
  if (draft == drafts->end()) return fail("Document draft not found: " + draft_id);

  if (auto st = common::sql::execute(conn, "DELETE FROM smart_document_drafts WHERE id = ?1", draft_id); !st)
    return fail(st.error());
  for (const auto& page : draft->page_candidate_ids) {
    if (auto st = common::sql::execute(conn, "DELETE FROM smart_page_candidates WHERE id = ?1", page); !st)
      return fail(st.error());
  }
  // Every supply draft of the batch goes, because supplies are composed again from the drafts that
  // remain.
  if (auto st = common::sql::execute(conn, "DELETE FROM smart_supply_drafts WHERE batch_id = ?1", batch_id); !st)
    return fail(st.error());
  auto left = read_candidate_count_row(conn, batch_id);
  if (!left) return fail(left.error());
  // With no candidates left, the batch ends with no drafts and no supplies but is still marked
  // composed.
  if (*left > 0) {
    auto recomposed = compose_document_drafts(conn, batch_id);
    if (!recomposed) return fail(recomposed.error());
    // An empty list means no recognised page remained, and then no supplies are composed.
    if (!recomposed->empty()) {
      if (auto supplies = compose_supply_drafts(conn, batch_id); !supplies) return fail(supplies.error());
    }
  }
  if (auto st = mark_composed(conn, batch_id); !st) return fail(st.error());
  return load_batch_composition(conn, batch_id);
}

}  // namespace smart
