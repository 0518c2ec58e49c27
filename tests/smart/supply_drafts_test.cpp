// Supply drafts: grouping by material and date, names, metadata texts, confidence and warnings,
// in each of the three ways of composing them.
#include "core/smart/supply_drafts.hpp"

#include <gtest/gtest.h>

#include "core/records/recognition_json.hpp"
#include "core/smart/smart_store.hpp"
#include "tests/smart/smart_drafts_fixture.hpp"

namespace {

using smarttest::DraftsFixture;
using smarttest::Page;
using smarttest::sql_text;
using Ids = std::vector<std::string>;

// Every batch, draft and supply id in these tests is derived from this batch id.
const std::string kBatch = "SB-000003";
// In this section drafts are grouped into supplies by material and date and named "<name> от
// <date>"; the tests show other sections giving one supply per draft.
const std::string kMaterials = "3_Материалы";
const std::string kProtocols = "2_Протоколы";

// Builds the id that drafts() gives the n-th document draft; dd(3) is "SB-000003-dd0003", which
// matches a four-digit counter only for n from 1 to 9, and these tests use at most five drafts.
std::string dd(int n) { return kBatch + "-dd000" + std::to_string(n); }

// One document-draft row to insert. A missing recognition is stored as NULL metadata_json, a
// missing confidence as NULL, and the warnings as a JSON array.
struct Draft {
  std::optional<records::PageRecognition> recognition;
  std::optional<double> confidence;
  std::vector<std::string> warnings;
};

// Builds a recognition with only the material name and the document date range set, leaving every
// other field at its default.
records::PageRecognition material(std::optional<std::string> name, std::optional<std::string> date_from,
                                  std::optional<std::string> date_to = std::nullopt) {
  records::PageRecognition r;
  r.material_name = std::move(name);
  r.document_date_from = std::move(date_from);
  r.document_date_to = std::move(date_to);
  return r;
}

class SupplyDrafts : public DraftsFixture {
 protected:
  // Deletes every batch row, then recreates the one batch as "recognized" in the given section, so
  // a test can call this more than once. It then inserts the drafts in list order.
  void drafts(const std::vector<Draft>& list, const std::string& section = kMaterials) {
    sql("DELETE FROM smart_batches");
    batch(kBatch, "recognized", "2024-05-01 09:00:00", "2024-05-01 09:00:00", section);
    // Draft i gets id dd(i + 1) and sort_order i, so dd(1) sorts first with order 0.
    for (size_t i = 0; i < list.size(); ++i) {
      const auto& d = list[i];
      // The array is built by hand and the values are not escaped, so warnings must be plain
      // words. A comma is written only once something follows the "[", so {"a", "b"} becomes
      // ["a","b"].
      std::string warnings = "[";
      for (const auto& w : d.warnings) warnings += (warnings.size() > 1 ? "," : "") + ("\"" + w + "\"");
      warnings += "]";
      // The confidence is written with std::to_string, so 0.9 reaches the table as 0.900000.
      sql("INSERT INTO smart_document_drafts (id, batch_id, page_candidate_ids_json, metadata_json, confidence, "
          "warnings_json, sort_order) VALUES ('" +
          dd(static_cast<int>(i + 1)) + "', '" + kBatch + "', '[]', " +
          (d.recognition ? sql_text(records::serialize_page_recognition(*d.recognition)) : "NULL") + ", " +
          (d.confidence ? std::to_string(*d.confidence) : "NULL") + ", " + sql_text(warnings) + ", " +
          std::to_string(i) + ")");
    }
  }
  // Returns an empty string when the lookup fails or finds no batch, so a missing batch never
  // matches a real status.
  std::string status() {
    auto b = smart::get_batch(conn(), kBatch);
    return b && *b ? (*b)->status : "";
  }
};

// Drafts 1 and 3 differ in case and trailing text but share a date, and they form one supply.
// Draft 4 has the same material on another date and gets its own supply. Supplies follow the
// position of their first draft: dd1 (with dd3), dd2, dd4, dd5.
TEST_F(SupplyDrafts, ByMaterialGroupsOneMaterialAndDate) {
  drafts({{material("Бетон B25 (ГОСТ 7473)", "12.03.2024"), 0.9, {"a", "b"}},
          {std::nullopt, std::nullopt, {}},
          {material("бетон b25, партия 3", "12.03.2024"), std::nullopt, {"b", "c"}},
          {material("Бетон B25", "13.03.2024"), 0.7, {}},
          {material("(без названия)", std::nullopt), std::nullopt, {}}});
  auto supplies = smart::compose_supply_drafts(conn(), kBatch);
  ASSERT_TRUE(supplies) << supplies.error();
  ASSERT_EQ(supplies->size(), 4u);
  // The first supply's confidence is 0.9 because dd3 has none. Its warnings {"a","b"} and
  // {"b","c"} merge in first-seen order without repeats into {"a","b","c"}. Its metadata keys come
  // out in alphabetical order.
  const auto& first = (*supplies)[0];
  EXPECT_EQ(first.id, kBatch + "-sd0001");
  EXPECT_EQ(first.document_draft_ids, (Ids{dd(1), dd(3)}));
  EXPECT_EQ(first.metadata_json,
            "{\"document_date_from\":\"12.03.2024\",\"material_category\":\"Бетон\",\"material_name\":\"Бетон B25 "
            "(ГОСТ 7473)\",\"material_subtype\":\"B25\",\"received_date\":null,\"supply_name\":\"Бетон B25 (ГОСТ "
            "7473) от 12.03.2024\"}");
  EXPECT_EQ(first.confidence, 0.9);
  EXPECT_EQ(first.warnings, (Ids{"a", "b", "c"}));
  // A draft with no recognition gets null fields and a numbered placeholder name.
  EXPECT_EQ((*supplies)[1].metadata_json,
            "{\"document_date_from\":null,\"material_category\":null,\"material_name\":null,\"material_subtype\":null,"
            "\"received_date\":null,\"supply_name\":\"Неразобранная поставка 2\"}");
  EXPECT_EQ((*supplies)[1].id, kBatch + "-sd0002");
  EXPECT_EQ((*supplies)[2].document_draft_ids, (Ids{dd(4)}));
  // A name with no date is used as the supply name unchanged, with no " от" suffix and no
  // category.
  EXPECT_EQ((*supplies)[3].metadata_json,
            "{\"document_date_from\":null,\"material_category\":null,\"material_name\":\"(без названия)\","
            "\"material_subtype\":null,\"received_date\":null,\"supply_name\":\"(без названия)\"}");
  // sort_order follows each supply's position in the result.
  for (size_t i = 0; i < supplies->size(); ++i) EXPECT_EQ((*supplies)[i].sort_order, static_cast<int32_t>(i));
  // Listing afterwards returns exactly what composing stored, and composing moves the batch to
  // "composed".
  EXPECT_EQ(*smart::list_supply_drafts(conn(), kBatch), *supplies);
  EXPECT_EQ(status(), "composed");
}

// Only the given confidences are averaged: (0.9 + 0.7) / 2 = 0.8. Counting the missing one as zero
// would give about 0.533. EXPECT_NEAR allows for floating-point rounding in the division.
TEST_F(SupplyDrafts, ConfidencesAreAveragedOverThoseGiven) {
  drafts({{material("Бетон", "1"), 0.9, {}},
          {material("бетон", "1"), std::nullopt, {}},
          {material("Бетон", "1"), 0.7, {}}});
  auto supplies = smart::compose_supply_drafts(conn(), kBatch);
  ASSERT_TRUE(supplies);
  ASSERT_EQ(supplies->size(), 1u);
  EXPECT_NEAR(*(*supplies)[0].confidence, 0.8, 1e-12);
}

// Outside the materials section each draft is its own supply. The blank material name gives way to
// the trimmed document type "Паспорт", the missing date_from is filled from date_to, received_date
// is set as well, and the manufacturer becomes "organization".
TEST_F(SupplyDrafts, OtherSectionsGetOneSupplyPerDraft) {
  records::PageRecognition typed;
  typed.material_name = "  ";
  typed.document_type = " Паспорт ";
  typed.manufacturer = "Завод";
  typed.document_date_to = "01.02.2024";
  drafts({{typed, 0.5, {"x", "x"}}, {records::PageRecognition{}, std::nullopt, {}}, {std::nullopt, std::nullopt, {}}},
         kProtocols);
  auto supplies = smart::compose_supply_drafts(conn(), kBatch);
  ASSERT_TRUE(supplies) << supplies.error();
  ASSERT_EQ(supplies->size(), 3u);
  // This way of composing also writes the organization, unit and volume keys, which the grouped
  // form in the first test lacks.
  EXPECT_EQ((*supplies)[0].metadata_json,
            "{\"document_date_from\":\"01.02.2024\",\"material_category\":null,\"material_name\":\"Паспорт\","
            "\"material_subtype\":null,\"organization\":\"Завод\",\"received_date\":\"01.02.2024\",\"supply_name\":"
            "\"Паспорт\",\"unit\":null,\"volume\":null}");
  // With one draft per supply, repeated warnings are kept as they are ({"x","x"}) and its single
  // confidence passes through.
  EXPECT_EQ((*supplies)[0].warnings, (Ids{"x", "x"}));
  EXPECT_EQ((*supplies)[0].confidence, 0.5);
  // The third draft has no recognition and is named by its position, "Документ 3".
  EXPECT_NE((*supplies)[2].metadata_json->find("\"supply_name\":\"Документ 3\""), std::string::npos);
}

// The same draft under compose_separate_supplies, in each section. In the materials section, the
// name takes " от" plus date_to, received_date stays null, and a category is found. In the other
// section, the name is the title alone, received_date carries the date, and the category is null.
TEST_F(SupplyDrafts, SeparateSuppliesNameByTitleAndDateInTheMaterialsSection) {
  for (const auto& [section, name, received] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {kMaterials, "Арматура А500С от 01.02.2024", "null"}, {kProtocols, "Арматура А500С", "\"01.02.2024\""}}) {
    SCOPED_TRACE(section);
    drafts({{material("Арматура А500С", std::nullopt, "01.02.2024"), std::nullopt, {}}}, section);
    auto composed = smart::compose_separate_supplies(conn(), kBatch);
    ASSERT_TRUE(composed) << composed.error();
    ASSERT_EQ(composed->supplies.size(), 1u);
    const std::string& m = *composed->supplies[0].metadata_json;
    EXPECT_NE(m.find("\"supply_name\":\"" + name + "\""), std::string::npos) << m;
    EXPECT_NE(m.find("\"received_date\":" + received), std::string::npos) << m;
    EXPECT_NE(m.find(section == kMaterials ? "\"material_category\":\"Металл\"" : "\"material_category\":null"),
              std::string::npos)
        << m;
  }
}

// Every draft goes into supply sd0001 with sort_order 0. The warnings {"a"} and {"a","b"} merge
// into {"a","b"}. Only dd1 gives a confidence, so 0.6 is the average. The placeholder name here
// has no number.
TEST_F(SupplyDrafts, SingleSupplyHoldsEveryDraft) {
  drafts({{std::nullopt, 0.6, {"a"}}, {records::PageRecognition{}, std::nullopt, {"a", "b"}}}, kProtocols);
  auto composed = smart::compose_single_supply(conn(), kBatch);
  ASSERT_TRUE(composed) << composed.error();
  ASSERT_EQ(composed->supplies.size(), 1u);
  const auto& s = composed->supplies[0];
  EXPECT_EQ(s.id, kBatch + "-sd0001");
  EXPECT_EQ(s.sort_order, 0);
  EXPECT_EQ(s.document_draft_ids, (Ids{dd(1), dd(2)}));
  EXPECT_EQ(s.metadata_json,
            "{\"document_date_from\":null,\"material_category\":null,\"material_name\":null,\"material_subtype\":null,"
            "\"organization\":null,\"received_date\":null,\"supply_name\":\"Неразобранная поставка\",\"unit\":null,"
            "\"volume\":null}");
  EXPECT_EQ(s.warnings, (Ids{"a", "b"}));
  EXPECT_EQ(s.confidence, 0.6);
}

// With no document drafts, each way of composing fails with its own error, and the existing "old"
// supply draft and the batch status are left as they were.
TEST_F(SupplyDrafts, WithoutDocumentDraftsNothingChanges) {
  drafts({});
  sql("INSERT INTO smart_supply_drafts (id, batch_id, document_draft_ids_json, sort_order) VALUES ('old', '" + kBatch +
      "', '[]', 0)");
  EXPECT_EQ(smart::compose_supply_drafts(conn(), kBatch).error(), smart::kNoDocumentsForSupply);
  EXPECT_EQ(smart::compose_separate_supplies(conn(), kBatch).error(), smart::kNoDocumentsForSupply);
  EXPECT_EQ(smart::compose_single_supply(conn(), kBatch).error(), smart::kNoDocumentsForSingleSupply);
  // For an unknown batch, compose_single_supply reports the no-documents error, while
  // compose_supply_drafts reports "Batch not found".
  EXPECT_EQ(smart::compose_single_supply(conn(), "SB-404").error(), smart::kNoDocumentsForSingleSupply);
  EXPECT_EQ(smart::compose_supply_drafts(conn(), "SB-404").error(), "Batch not found: SB-404");
  EXPECT_EQ(smart::list_supply_drafts(conn(), kBatch)->size(), 1u);
  EXPECT_EQ(status(), "recognized");
}

// The drafts are replaced together or not at all: an insert refused part-way leaves the earlier
// supply drafts and the batch's status as they were, in each way of composing.
TEST_F(SupplyDrafts, AFailurePartWayKeepsTheEarlierDrafts) {
  // The trigger refuses any row whose id ends in sd0001, which is the first supply in every way of
  // composing, and any row with sort_order above 0. So each compose fails on its first insert,
  // after the earlier supply drafts would have been replaced.
  drafts({{material("Бетон", "1"), 0.9, {}}, {material("Арматура", "2"), 0.8, {}}});
  sql("INSERT INTO smart_supply_drafts (id, batch_id, document_draft_ids_json, sort_order) VALUES ('old', '" + kBatch +
      "', '[]', 0)");
  sql("CREATE TRIGGER boom BEFORE INSERT ON smart_supply_drafts WHEN NEW.sort_order > 0 OR NEW.id LIKE '%sd0001' "
      "BEGIN SELECT RAISE(ABORT, 'boom'); END");
  EXPECT_EQ(smart::compose_supply_drafts(conn(), kBatch).error(), "boom");
  EXPECT_EQ(smart::compose_separate_supplies(conn(), kBatch).error(), "boom");
  EXPECT_EQ(smart::compose_single_supply(conn(), kBatch).error(), "boom");
  auto kept = smart::list_supply_drafts(conn(), kBatch);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ(kept->front().id, "old");
  EXPECT_EQ(status(), "recognized");
  // After the failures no transaction is left open on the connection.
  EXPECT_FALSE(conn().in_transaction());
}

// For a batch that is confirmed or discarded, all three ways refuse with that status's text and
// leave the status unchanged.
TEST_F(SupplyDrafts, FinalBatchesAreNotComposedAgain) {
  for (const auto& [state, text] : std::vector<std::pair<std::string, std::string>>{
           {"confirmed", "Batch already confirmed"}, {"discarded", "Batch already discarded"}}) {
    drafts({{material("Бетон", "1"), 0.9, {}}});
    sql("UPDATE smart_batches SET status = '" + state + "'");
    EXPECT_EQ(smart::compose_supply_drafts(conn(), kBatch).error(), text);
    EXPECT_EQ(smart::compose_single_supply(conn(), kBatch).error(), text);
    EXPECT_EQ(smart::compose_separate_supplies(conn(), kBatch).error(), text);
    EXPECT_EQ(status(), state);
  }
}

// Each case gives the material text, then the expected category and grade mark. The grade comes
// out as written, Latin or Cyrillic and in the input's case ("в25").
TEST_F(SupplyDrafts, MaterialCategoryAndGradeMark) {
  struct Case {
    std::optional<std::string> material, category, subtype;
  };
  // "Арматура А500С" gets a category but no grade, and "Щебень М1200" gets a grade but no
  // category. A blank name and a missing name both give neither.
  const std::vector<Case> cases = {
      {"Бетон B25 W6 F150", "Бетон", "B25"},
      {"Раствор М150", "Бетон", "М150"},
      {"бетон (в25)", "Бетон", "в25"},
      {"Сталь С255", "Металл", "С255"},
      {"Утеплитель М-2", "Изоляция", "М-2"},
      {"Арматура А500С", "Металл", std::nullopt},
      {"Кабель в стальной броне", "Металл", std::nullopt},
      {"Щебень М1200 фр. 20-40", std::nullopt, "М1200"},
      {"   ", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.material.value_or("<none>"));
    auto [category, subtype] = smart::material_category_for(c.material);
    EXPECT_EQ(category, c.category);
    EXPECT_EQ(subtype, c.subtype);
  }
}

}  // namespace
