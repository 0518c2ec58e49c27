#pragma once
// Supply drafts: the batch's document drafts grouped into the supplies (groups) that confirming
// the batch will make, by material and date, as one supply, or one supply per document.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"
#include "core/records/smart_import.hpp"

namespace smart {

using records::kMaterialsSection;
inline constexpr std::string_view kNoDocumentsForSupply = "Нет документов для создания поставки";
inline constexpr std::string_view kNoDocumentsForSingleSupply = "Нет документов для сохранения одной поставкой";

// Materials section: drafts of one material and document date form one supply; other sections:
// one supply per draft. Replaces the batch's supply drafts and marks it composed.
common::Result<std::vector<records::SmartSupplyDraft>> compose_supply_drafts(common::sql::Connection& conn,
                                                                             const std::string& batch_id);
// One supply holding every document draft.
common::Result<records::SmartBatchComposition> compose_single_supply(common::sql::Connection& conn,
                                                                     const std::string& batch_id);
// One supply per document draft, in any section.
common::Result<records::SmartBatchComposition> compose_separate_supplies(common::sql::Connection& conn,
                                                                         const std::string& batch_id);

// The material category ("Бетон", "Металл", …) and the grade mark ("B25", "М150") of a material name.
std::pair<std::optional<std::string>, std::optional<std::string>> material_category_for(
    const std::optional<std::string>& material);
// Puts the trimmed candidate into a slot that holds no text yet (or only white space).
void fill_if_blank(std::optional<std::string>& slot, const std::optional<std::string>& candidate);

}  // namespace smart
