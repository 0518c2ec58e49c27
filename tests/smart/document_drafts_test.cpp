// Document drafts: grouping of recognised pages, the title page, the chosen recognition, merging
// by number and the appendix warnings.
#include "core/smart/document_drafts.hpp"

#include <gtest/gtest.h>

#include "core/records/recognition_json.hpp"
#include "core/smart/smart_store.hpp"
#include "tests/smart/smart_drafts_fixture.hpp"

namespace {

using smarttest::DraftsFixture;
using smarttest::Page;
using Ids = std::vector<std::string>;

// Every draft and page id in these tests starts with this batch id, and compose always seeds the
// batch under it.
const std::string kBatch = "SB-000001";
const std::string kMaterials = "3_Материалы";
const std::string kWorking = "4_Рабочая документация";

// Pads to four digits only for single-digit n: pc(3) gives "SB-000001-pc0003". No test here uses
// more than five pages.
std::string pc(int n) { return kBatch + "-pc000" + std::to_string(n); }

class DocumentDrafts : public DraftsFixture {
 protected:
  // Seeds a "recognized" batch in the given section with one page per entry, then composes it.
  // Comparing the returned drafts with list_document_drafts checks that what the call returns is
  // exactly what it stored. An empty vector on failure lets table cases go on to their own
  // expectations.
  std::vector<records::SmartDocumentDraft> compose(const std::vector<std::optional<Page>>& pages,
                                                   const std::string& section = kMaterials) {
    batch(kBatch, "recognized", "2024-05-01 09:00:00", "2024-05-01 09:00:00", section);
    for (size_t i = 0; i < pages.size(); ++i) page(kBatch, static_cast<int>(i + 1), pages[i]);
    auto drafts = smart::compose_document_drafts(conn(), kBatch);
    EXPECT_TRUE(drafts) << drafts.error();
    auto stored = smart::list_document_drafts(conn(), kBatch);
    EXPECT_TRUE(stored);
    if (drafts && stored) {
      EXPECT_EQ(*drafts, *stored);
    }
    return drafts ? *drafts : std::vector<records::SmartDocumentDraft>{};
  }
  // Reduces drafts to their page id lists so a whole grouping compares in one EXPECT_EQ.
  static std::vector<Ids> pages_of(const std::vector<records::SmartDocumentDraft>& drafts) {
    std::vector<Ids> out;
    for (const auto& d : drafts) out.push_back(d.page_candidate_ids);
    return out;
  }
};

// Page fields as used here, in order: role, document type, number, material, date, confidence.
const Page kTitle12{"title", "Сертификат", "12", std::nullopt, std::nullopt, 0.9};
const Page kContinuation{"continuation", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
const Page kBlank{"blank", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};

// Each case composes a fresh batch and compares the page grouping, in draft order.
TEST_F(DocumentDrafts, GroupingTable) {
  struct Case {
    std::string name;
    std::vector<std::optional<Page>> pages;
    std::string section;
    std::vector<Ids> drafts;
  };
  const Page blank_same{"blank", "Сертификат", "12", std::nullopt, std::nullopt, std::nullopt};
  const Page blank_other{"blank", "Сертификат", "13", std::nullopt, std::nullopt, std::nullopt};
  const Page blank_typed{"blank", "Паспорт", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  const Page untitled{std::nullopt, "Паспорт", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  const Page second12_no_conf{"title", "Сертификат", "12", std::nullopt, std::nullopt, std::nullopt};
  // The number " 1 2" is expected to merge with "12" of another type, so numbers are matched after
  // their spaces are dropped.
  const Page passport12{"title", "Паспорт", " 1 2", std::nullopt, std::nullopt, 0.5};
  const Page other{"title", "Акт", "7", std::nullopt, std::nullopt, 0.8};
  const std::vector<Case> cases = {
      // clang-format off
      {"title, continuation and blank make one draft", {kTitle12, kContinuation, kBlank}, kMaterials,
       {{pc(1), pc(2), pc(3)}}},
      {"a blank page with the same type and number joins", {kTitle12, blank_same}, kMaterials, {{pc(1), pc(2)}}},
      {"a blank page with another number opens a draft", {kTitle12, blank_other}, kMaterials, {{pc(1)}, {pc(2)}}},
      {"a typed blank page without a running best opens a draft", {untitled, blank_typed}, kMaterials,
       {{pc(1)}, {pc(2)}}},
      {"two titles of one number are merged", {kTitle12, kTitle12}, kMaterials, {{pc(1), pc(2)}}},
      {"a second title without confidence has no metadata and stays apart", {kTitle12, second12_no_conf}, kMaterials,
       {{pc(1)}, {pc(2)}}},
      {"numbers merge across types and other drafts", {kTitle12, other, passport12}, kMaterials,
       {{pc(1), pc(3)}, {pc(2)}}},
      {"working documentation never merges", {kTitle12, kTitle12}, kWorking, {{pc(1)}, {pc(2)}}},
      {"working documentation keeps blank pages in the draft", {kTitle12, blank_other, kContinuation}, kWorking,
       {{pc(1), pc(2), pc(3)}}},
      {"continuation pages before any title stay in the first draft", {kContinuation, kContinuation, kTitle12},
       kMaterials, {{pc(1), pc(2)}, {pc(3)}}},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's batch so compose can insert the batch row again under the same
    // id.
    sql("DELETE FROM smart_batches");
    auto drafts = compose(c.pages, c.section);
    EXPECT_EQ(pages_of(drafts), c.drafts);
    for (size_t i = 0; i < drafts.size(); ++i) {
      // Ids are numbered from 1 and sort orders from 0, in draft order: the third draft is
      // "-dd0003" with sort_order 2.
      EXPECT_EQ(drafts[i].id, kBatch + "-dd000" + std::to_string(i + 1));
      EXPECT_EQ(drafts[i].sort_order, static_cast<int32_t>(i));
    }
  }
}

TEST_F(DocumentDrafts, TitlePageComesFirstAndTheBestPageGivesTheMetadata) {
  const Page low{"continuation", "Сертификат", "12", std::nullopt, std::nullopt, 0.4};
  const Page high{"table", std::nullopt, std::nullopt, "бетон", std::nullopt, 0.4};
  // The title page comes last and spells type and number differently ("12 " with a trailing
  // space). It is still expected to join the draft opened by the continuation page rather than
  // open a second one, unlike the continuation-first case in the table.
  auto drafts = compose({low, high, Page{"title", "сертификат  КАЧЕСТВА", "12 ", std::nullopt, std::nullopt, 0.3}});
  ASSERT_EQ(drafts.size(), 1u);
  const auto& d = drafts[0];
  EXPECT_EQ(d.page_candidate_ids, (Ids{pc(3), pc(1), pc(2)}));
  EXPECT_EQ(d.primary_page_candidate_id, pc(3));
  // Two pages share the highest confidence: the later one in the rebuilt order is chosen.
  ASSERT_TRUE(d.metadata_json);
  auto chosen = records::page_recognition_from_json(*d.metadata_json);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->material_name, "бетон");
  // The draft's confidence is the chosen page's, not the title page's 0.3.
  EXPECT_EQ(d.confidence, 0.4);
  EXPECT_TRUE(d.warnings.empty());
}

// One page with no role: its type is normalised to one capital and single spaces, and its written
// date becomes "12.03.2024". With no title page, the draft gets no primary page and carries the
// no-title warning.
TEST_F(DocumentDrafts, MetadataIsNormalisedAndADraftWithoutTitleIsWarned) {
  auto drafts =
      compose({Page{std::nullopt, "сертификат  КАЧЕСТВА", std::nullopt, std::nullopt, "12 марта 2024 г.", 0.7}});
  ASSERT_EQ(drafts.size(), 1u);
  auto chosen = records::page_recognition_from_json(drafts[0].metadata_json.value_or(""));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->document_type, "Сертификат качества");
  EXPECT_EQ(chosen->document_date_from, "12.03.2024");
  EXPECT_FALSE(drafts[0].primary_page_candidate_id);
  EXPECT_EQ(drafts[0].warnings, (Ids{std::string(smart::kNoTitlePageWarning)}));
}

// A title's appendix warning is dropped when an appendix page of the same draft answers it. A hint
// naming the same number, or any appendix page for a warning without a number, answers it.
// Warnings about anything else stay.
TEST_F(DocumentDrafts, AppendixWarningsAnsweredByTheDraftsPagesAreDropped) {
  struct Case {
    std::string name;
    std::vector<std::string> warnings;
    std::optional<std::string> hint;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"appendix shown", {"Приложение 2 не представлено"}, "Приложение 2, лист 1", {}},
      {"another appendix shown", {"Приложение 2 не представлено"}, "Приложение 1", {"Приложение 2 не представлено"}},
      {"no number, any continuation", {"Приложения отсутствуют"}, std::nullopt, {}},
      {"not about appendices", {"Плохое качество скана"}, "Приложение 2", {"Плохое качество скана"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM smart_batches");
    Page title = kTitle12;
    title.warnings = c.warnings;
    Page appendix = kContinuation;
    appendix.role = "appendix";
    appendix.hint = c.hint;
    auto drafts = compose({title, appendix});
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].warnings, c.kept);
  }
}

// Numbers run from "Приложение" or "Прил." through commas and "и". The part after a dot is not a
// separate number, the list stops at ";", and a number too large for int32 is skipped while later
// ones are kept.
TEST_F(DocumentDrafts, AppendixNumbersInText) {
  EXPECT_EQ(smart::appendix_numbers_in("Приложение 1, 2 и 3 не представлены"), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(smart::appendix_numbers_in("Прил. 4"), (std::vector<int32_t>{4}));
  EXPECT_EQ(smart::appendix_numbers_in("Приложение 1.2"), (std::vector<int32_t>{1}));
  EXPECT_EQ(smart::appendix_numbers_in("приложения 5; 6"), (std::vector<int32_t>{5}));
  EXPECT_EQ(smart::appendix_numbers_in("приложение 99999999999 и 3"), (std::vector<int32_t>{3}));
}

// With no recognised page, compose returns no drafts and leaves the draft row already stored in
// place; an unknown batch is refused by name.
TEST_F(DocumentDrafts, ABatchWithoutRecognisedPagesKeepsItsDrafts) {
  batch(kBatch, "recognized");
  page(kBatch, 1, std::nullopt);
  sql("INSERT INTO smart_document_drafts (id, batch_id, page_candidate_ids_json, sort_order) VALUES ('" + kBatch +
      "-dd0009', '" + kBatch + "', '[]', 0)");
  auto drafts = smart::compose_document_drafts(conn(), kBatch);
  ASSERT_TRUE(drafts) << drafts.error();
  EXPECT_TRUE(drafts->empty());
  EXPECT_EQ(smart::list_document_drafts(conn(), kBatch)->size(), 1u);
  EXPECT_EQ(smart::compose_document_drafts(conn(), "SB-000404").error(), "Batch not found: SB-000404");
}

// b and b2 share number 2, so they merge across types. The remaining four drafts are numbered
// dd0001 to dd0004 and sorted 0 to 3 with no gap where a fifth would have been.
TEST_F(DocumentDrafts, FiveDraftsOfWhichOneMergesAreNumberedWithoutGaps) {
  const Page a{"title", "Акт", "1", std::nullopt, std::nullopt, 0.9};
  const Page b{"title", "Акт", "2", std::nullopt, std::nullopt, 0.9};
  const Page c{"title", "Акт", "3", std::nullopt, std::nullopt, 0.9};
  const Page b2{"title", "Паспорт", "2", std::nullopt, std::nullopt, 0.9};
  const Page e{"title", "Акт", "5", std::nullopt, std::nullopt, 0.9};
  auto drafts = compose({a, b, c, b2, e});
  ASSERT_EQ(drafts.size(), 4u);
  EXPECT_EQ(pages_of(drafts), (std::vector<Ids>{{pc(1)}, {pc(2), pc(4)}, {pc(3)}, {pc(5)}}));
  EXPECT_EQ(drafts[3].id, kBatch + "-dd0004");
  EXPECT_EQ(drafts[3].sort_order, 3);
}

}  // namespace
