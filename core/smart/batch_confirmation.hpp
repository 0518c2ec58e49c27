#pragma once
// Ending a smart import: a composed batch filed into the catalogue (new supplies, or one existing
// group) with its page files copied out of the working folder. Throwing a batch away is in
// batch_discard.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/smart_import.hpp"

namespace operations {
class FileTransaction;
}  // namespace operations

namespace smart {

inline constexpr std::string_view kMustBeComposed = "Batch must be composed first, current status: ";
inline constexpr std::string_view kNoPreparedPages = "Нельзя сохранить пустой smart import: нет подготовленных страниц";
inline constexpr std::string_view kNoComposedDocuments =
    "Нельзя сохранить пустой smart import: нет собранных документов";
inline constexpr std::string_view kNoComposedSupplies = "Нельзя сохранить пустой smart import: нет собранных поставок";
inline constexpr std::string_view kSupplyWithoutDocuments = "Нельзя сохранить поставку без документов";
inline constexpr std::string_view kDifferentSections = "Smart batch and target group belong to different sections";
inline constexpr std::string_view kIncomingTarget = "Нельзя сохранить smart import во входящую группу";
inline constexpr std::string_view kUnnamedSupply = "Неразобранная поставка";

// One new group (with its own supply folder) per supply draft, one "verified" document per
// listed document draft, one page row per page. All rows in one transaction; on any failure the
// rows roll back and every file and folder the call made is removed again. The working folder
// goes after the commit. The files and folders are recorded in a file intent as they are made,
// so a kill at any moment is settled at the next open.
common::Result<records::SmartBatchComposition> confirm_batch(common::sql::Connection& conn,
                                                             const std::filesystem::path& root,
                                                             const std::string& batch_id);

// Every document draft of the batch into one confirmed group of its section, after its last document.
common::Result<records::SmartBatchComposition> confirm_batch_into_group(common::sql::Connection& conn,
                                                                        const std::filesystem::path& root,
                                                                        const std::string& batch_id,
                                                                        const std::string& target_group_id);

// The page rows of one filed document and their files in `group_folder` (project-relative).
// The pages share one "{doc}_source.pdf" when they are exactly pages 1..N, in order, of one
// PDF of N pages; otherwise each page gets "{doc}_page_{NN}.{ext}", a page of a larger PDF
// written as a PDF of its own. Each file and folder it makes is a step of `files`.
common::Result<int32_t> store_document_pages(common::sql::Connection& conn, const std::filesystem::path& root,
                                             const std::string& group_folder, const std::string& document_id,
                                             const std::vector<std::string>& page_candidate_ids,
                                             const std::vector<records::SmartPageCandidate>& candidates,
                                             const std::string& timestamp, operations::FileTransaction& files);

}  // namespace smart
