// Draft editing: pages moved between drafts or into a new one, drafts removed, with their refusals.
#include "core/smart/draft_editing.hpp"

#include <gtest/gtest.h>

#include "core/smart/document_drafts.hpp"
#include "core/smart/smart_store.hpp"
#include "tests/smart/smart_drafts_fixture.hpp"

namespace {

using smarttest::DraftsFixture;
using smarttest::Page;
using Ids = std::vector<std::string>;

// Ids in these tests all hang off this batch; SetUp creates it as "composed".
const std::string kBatch = "SB-000005";

std::string pc(int n) { return kBatch + "-pc000" + std::to_string(n); }
// Pads to four digits for n below 100: dd(9) is "SB-000005-dd0009" and dd(10) is
// "SB-000005-dd0010".
std::string dd(int n) { return kBatch + "-dd" + (n < 10 ? "000" : "00") + std::to_string(n); }
std::string sd(int n) { return kBatch + "-sd000" + std::to_string(n); }

class DraftEditing : public DraftsFixture {
 protected:
  // Each test starts from a composed batch, the state the editing calls accept;
  // FinalBatchesAreNotEdited overwrites the status itself.
  void SetUp() override { batch(kBatch, "composed"); }
  // Pages 1..n, each recognised as a title of its own number.
  void pages(int n) {
    for (int i = 1; i <= n; ++i)
      page(kBatch, i, Page{"title", "Акт", std::to_string(i), std::nullopt, std::nullopt, 0.5});
  }
  // Inserts a draft row directly, so a test can set any grouping and number without compose; the
  // page list is stored in the same JSON form the store reads.
  void draft(int n, const Ids& pages, int sort_order) {
    sql("INSERT INTO smart_document_drafts (id, batch_id, page_candidate_ids_json, sort_order) VALUES ('" + dd(n) +
        "', '" + kBatch + "', '" + smart::string_list_json(pages) + "', " + std::to_string(sort_order) + ")");
  }
  // The fixed metadata lets a test check that a supply's metadata survives edits that renumber it.
  void supply(int n, const Ids& drafts, int sort_order) {
    sql("INSERT INTO smart_supply_drafts (id, batch_id, document_draft_ids_json, metadata_json, sort_order) VALUES ('" +
        sd(n) + "', '" + kBatch + "', '" + smart::string_list_json(drafts) + "', '{\"supply_name\":\"s\"}', " +
        std::to_string(sort_order) + ")");
  }
  // Reads drafts back through the store in its order; it dereferences the result, so a failed read
  // ends the test.
  std::vector<std::pair<std::string, Ids>> document_drafts() {
    std::vector<std::pair<std::string, Ids>> out;
    const auto drafts = smart::list_document_drafts(conn(), kBatch);
    for (const auto& d : *drafts) out.emplace_back(d.id, d.page_candidate_ids);
    return out;
  }
  std::vector<std::pair<std::string, Ids>> supply_drafts() {
    std::vector<std::pair<std::string, Ids>> out;
    const auto supplies = smart::list_supply_drafts(conn(), kBatch);
    for (const auto& s : *supplies) out.emplace_back(s.id, s.document_draft_ids);
    return out;
  }
  // Joins every draft and supply with its list, plus the batch's updated_at, so any write, even
  // one that only touches the batch time, changes the text.
  std::string snapshot() {
    std::string out;
    for (const auto& [id, list] : document_drafts()) out += id + "=" + smart::string_list_json(list) + ";";
    for (const auto& [id, list] : supply_drafts()) out += id + "=" + smart::string_list_json(list) + ";";
    return out + (*smart::get_batch(conn(), kBatch))->updated_at;
  }
};

// pc(2) leaves dd0002, which empties and goes. The new draft takes dd0004 (after the highest, 3)
// and joins, at the end, the supply its pages came from. Its sort_order 2 follows the two drafts
// left.
TEST_F(DraftEditing, TheOnlyPageOfADraftMovedToANewDraft) {
  pages(3);
  draft(1, {pc(1)}, 0);
  draft(2, {pc(2)}, 1);
  draft(3, {pc(3)}, 2);
  supply(1, {dd(1), dd(2), dd(3)}, 0);
  auto moved = smart::move_pages_to_document_draft(conn(), kBatch, {pc(2)}, std::nullopt);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(document_drafts(),
            (std::vector<std::pair<std::string, Ids>>{{dd(1), {pc(1)}}, {dd(3), {pc(3)}}, {dd(4), {pc(2)}}}));
  EXPECT_EQ(supply_drafts(), (std::vector<std::pair<std::string, Ids>>{{sd(1), {dd(1), dd(3), dd(4)}}}));
  const auto& fresh = moved->documents[2];
  EXPECT_EQ(fresh.sort_order, 2);
  EXPECT_EQ(fresh.primary_page_candidate_id, pc(2));
  EXPECT_TRUE(fresh.metadata_json);
  EXPECT_EQ((*smart::get_batch(conn(), kBatch))->status, "composed");
}

// The moved page is appended after dd0002's own page, and dd0001 keeps the rest in order. The
// supplies' sort orders 5 and 9 are renumbered to 0 and 1, while their metadata stays.
TEST_F(DraftEditing, APageMovedIntoAnotherDraftRebuildsBoth) {
  pages(3);
  page(kBatch, 4, Page{"continuation", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  draft(1, {pc(1), pc(4), pc(2)}, 0);
  draft(2, {pc(3)}, 1);
  supply(1, {dd(1)}, 5);
  supply(2, {dd(2)}, 9);
  auto moved = smart::move_pages_to_document_draft(conn(), kBatch, {pc(4)}, dd(2));
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(document_drafts(),
            (std::vector<std::pair<std::string, Ids>>{{dd(1), {pc(1), pc(2)}}, {dd(2), {pc(3), pc(4)}}}));
  auto supplies = *smart::list_supply_drafts(conn(), kBatch);
  ASSERT_EQ(supplies.size(), 2u);
  EXPECT_EQ(supplies[0].sort_order, 0);
  EXPECT_EQ(supplies[1].sort_order, 1);
  EXPECT_EQ(supplies[0].metadata_json, "{\"supply_name\":\"s\"}");
}

// dd0001 empties and goes, which leaves sd0001 with no draft, so it is dropped too; sd0002 moves
// up to sort_order 0.
TEST_F(DraftEditing, MovingTheOnlyDraftOfASupplyDropsThatSupply) {
  pages(2);
  draft(1, {pc(1)}, 0);
  draft(2, {pc(2)}, 1);
  supply(1, {dd(1)}, 0);
  supply(2, {dd(2)}, 1);
  ASSERT_TRUE(smart::move_pages_to_document_draft(conn(), kBatch, {pc(1)}, dd(2)));
  EXPECT_EQ(supply_drafts(), (std::vector<std::pair<std::string, Ids>>{{sd(2), {dd(2)}}}));
  EXPECT_EQ((*smart::list_supply_drafts(conn(), kBatch))[0].sort_order, 0);
}

// Pages are appended to the target in the order given. Both emptied drafts go, sd0001 is dropped
// as empty, and sd0002 keeps only dd0003.
TEST_F(DraftEditing, PagesOutOfSeveralDraftsLeaveNoDeletedDraftInAnySupply) {
  pages(3);
  draft(1, {pc(1)}, 0);
  draft(2, {pc(2)}, 1);
  draft(3, {pc(3)}, 2);
  supply(1, {dd(1)}, 0);
  supply(2, {dd(2), dd(3)}, 1);
  ASSERT_TRUE(smart::move_pages_to_document_draft(conn(), kBatch, {pc(1), pc(2)}, dd(3)));
  EXPECT_EQ(document_drafts(), (std::vector<std::pair<std::string, Ids>>{{dd(3), {pc(3), pc(1), pc(2)}}}));
  EXPECT_EQ(supply_drafts(), (std::vector<std::pair<std::string, Ids>>{{sd(2), {dd(3)}}}));
}

// The new id is one past the highest number (9 → dd0010), not one past the count of drafts, so it
// cannot clash with dd0009.
TEST_F(DraftEditing, ANewDraftTakesTheNumberAfterTheHighest) {
  pages(2);
  draft(1, {pc(1)}, 0);
  draft(9, {pc(2)}, 1);
  supply(1, {dd(1), dd(9)}, 0);
  ASSERT_TRUE(smart::move_pages_to_document_draft(conn(), kBatch, {pc(1)}, std::nullopt));
  EXPECT_EQ(document_drafts(), (std::vector<std::pair<std::string, Ids>>{{dd(9), {pc(2)}}, {dd(10), {pc(1)}}}));
}

// Every refusal must leave drafts, supplies and the batch time exactly as in the snapshot.
TEST_F(DraftEditing, RefusalsWriteNothing) {
  pages(2);
  draft(1, {pc(1)}, 0);
  draft(2, {pc(2)}, 1);
  supply(1, {dd(1)}, 0);
  const std::string before = snapshot();
  struct Case {
    Ids ids;
    std::optional<std::string> target;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt, std::string(smart::kNoPagesSelected)},
      {{"SB-000005-pc0099"}, std::nullopt, std::string(smart::kPagesNotInDrafts)},
      {{pc(1)}, "nope", "Document draft not found: nope"},
      // dd0002 is in no supply: a new draft has no supply to join.
      {{pc(2)}, std::nullopt, std::string(smart::kSourceSupplyNotFound)},
      // Emptying dd0001 would leave no supply.
      {{pc(1)}, dd(2), std::string(smart::kNoSupplyLeft)},
  };
  for (const auto& c : cases) {
    auto moved = smart::move_pages_to_document_draft(conn(), kBatch, c.ids, c.target);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), c.error);
    EXPECT_EQ(snapshot(), before) << c.error;
  }
  // Into the pages' own draft: nothing is written.
  auto same = smart::move_pages_to_document_draft(conn(), kBatch, {pc(1)}, dd(1));
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(snapshot(), before);
  // An unknown batch has no drafts, so it is refused as having nothing to move between, not as a
  // missing batch.
  EXPECT_EQ(smart::move_pages_to_document_draft(conn(), "SB-000404", {pc(1)}, std::nullopt).error(),
            smart::kNoDraftsToMoveBetween);
  sql("DELETE FROM smart_supply_drafts");
  EXPECT_EQ(smart::move_pages_to_document_draft(conn(), kBatch, {pc(1)}, dd(2)).error(), smart::kSuppliesNotComposed);
}

TEST_F(DraftEditing, AFailingWriteInsideTheMoveRollsEverythingBack) {
  pages(2);
  draft(1, {pc(1)}, 0);
  draft(2, {pc(2)}, 1);
  supply(1, {dd(1), dd(2)}, 0);
  const std::string before = snapshot();
  // The trigger makes the batch update fail partway through the move. The error text is the
  // trigger's message, and the unchanged snapshot shows the draft and supply writes made before it
  // were undone as well.
  sql("CREATE TRIGGER boom BEFORE UPDATE ON smart_batches BEGIN SELECT RAISE(ABORT, 'boom'); END");
  auto moved = smart::move_pages_to_document_draft(conn(), kBatch, {pc(1)}, dd(2));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "boom");
  EXPECT_EQ(snapshot(), before);
}

// After dd0002 goes, pc(1) and pc(2), titles of different numbers, are grouped again as compose
// would group them and split into two drafts. The result carries the two remaining candidates and
// two supplies.
TEST_F(DraftEditing, RemovingADraftRecomposesTheRest) {
  pages(3);
  draft(1, {pc(1), pc(2)}, 0);
  draft(2, {pc(3)}, 1);
  supply(1, {dd(1), dd(2)}, 0);
  auto removed = smart::remove_document_draft(conn(), kBatch, dd(2));
  ASSERT_TRUE(removed) << removed.error();
  // The pages left are grouped as a fresh composition groups them.
  EXPECT_EQ(document_drafts(), (std::vector<std::pair<std::string, Ids>>{{dd(1), {pc(1)}}, {dd(2), {pc(2)}}}));
  EXPECT_EQ(removed->candidates.size(), 2u);
  EXPECT_EQ(removed->supplies.size(), 2u);
  EXPECT_EQ(smart::remove_document_draft(conn(), kBatch, "x").error(), "Document draft not found: x");
}

// Removing the only draft empties documents, supplies and candidates, but the batch stays
// "composed" rather than falling back to an earlier status.
TEST_F(DraftEditing, RemovingTheLastRecognisedPagesLeavesAComposedBatchWithoutDrafts) {
  pages(1);
  draft(1, {pc(1)}, 0);
  supply(1, {dd(1)}, 0);
  auto removed = smart::remove_document_draft(conn(), kBatch, dd(1));
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE(removed->documents.empty());
  EXPECT_TRUE(removed->supplies.empty());
  EXPECT_TRUE(removed->candidates.empty());
  EXPECT_EQ((*smart::get_batch(conn(), kBatch))->status, "composed");
}

// For a confirmed or discarded batch, move, remove and compose all refuse with the same status
// text and write nothing.
TEST_F(DraftEditing, FinalBatchesAreNotEdited) {
  pages(2);
  draft(1, {pc(1)}, 0);
  draft(2, {pc(2)}, 1);
  supply(1, {dd(1), dd(2)}, 0);
  for (const auto& [state, text] : std::vector<std::pair<std::string, std::string>>{
           {"confirmed", "Batch already confirmed"}, {"discarded", "Batch already discarded"}}) {
    sql("UPDATE smart_batches SET status = '" + state + "'");
    const std::string before = snapshot();
    EXPECT_EQ(smart::move_pages_to_document_draft(conn(), kBatch, {pc(1)}, std::nullopt).error(), text);
    EXPECT_EQ(smart::remove_document_draft(conn(), kBatch, dd(1)).error(), text);
    EXPECT_EQ(smart::compose_document_drafts(conn(), kBatch).error(), text);
    EXPECT_EQ(snapshot(), before);
  }
}

}  // namespace
