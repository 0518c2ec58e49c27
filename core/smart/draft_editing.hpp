#pragma once
// The user's corrections of a composed batch before it is filed: pages moved between document
// drafts (or into a new one), and a document draft taken out with its pages.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/smart_import.hpp"

namespace smart {

inline constexpr std::string_view kNoPagesSelected = "Не выбраны страницы для переноса";
inline constexpr std::string_view kNoDraftsToMoveBetween = "Нет документов для переноса страниц";
inline constexpr std::string_view kPagesNotInDrafts = "Страницы не найдены среди черновиков этого разбора";
inline constexpr std::string_view kSuppliesNotComposed = "Сначала соберите документы: поставки не сформированы";
inline constexpr std::string_view kSourceSupplyNotFound = "Поставка для исходного документа не найдена";
inline constexpr std::string_view kNoSupplyLeft = "Нельзя оставить разбор без поставок";

// Moves the pages out of their drafts into the target draft, or into a new draft when there is
// none; drafts left without pages are deleted and leave every supply draft's list. All writes are
// one transaction. Moving into the pages' own (first) draft changes nothing.
common::Result<records::SmartBatchComposition> move_pages_to_document_draft(
    common::sql::Connection& conn, const std::string& batch_id, const std::vector<std::string>& candidate_ids,
    const std::optional<std::string>& target_draft_id);

// Deletes the draft and its page candidates (their files stay in the working folder until the
// batch is filed or discarded) and composes what is left anew.
common::Result<records::SmartBatchComposition> remove_document_draft(common::sql::Connection& conn,
                                                                     const std::string& batch_id,
                                                                     const std::string& draft_id);

}  // namespace smart
