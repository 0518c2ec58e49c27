#pragma once
// Preparing a smart batch from the files the user picked: every usable file is copied into the
// batch's working folder and each of its pages becomes one page candidate, all in one store
// transaction. A multi-page PDF stays one "_source" copy until the recognition run splits it.
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/smart_import.hpp"

namespace smart {

inline constexpr std::string_view kNoFilesProvided = "No files provided";
inline constexpr std::string_view kNoPagesPrepared =
    "Не удалось подготовить страницы: выбранные файлы не найдены или не читаются";

// The next batch id after the highest "SB-" id; a failing query is the only failure.
common::Result<std::string> next_batch_id(common::sql::Connection& conn);

// The new batch with status "prepared". Paths that name no regular file are passed over; any
// other failure ends the call, and then nothing this call created stays behind: no row, no file,
// and no folder it made. What existed before the call (a batch of the same id included) is kept.
common::Result<records::SmartBatch> create_batch_from_files(common::sql::Connection& conn,
                                                            const std::filesystem::path& root,
                                                            const std::string& section_id,
                                                            const std::vector<std::string>& file_paths);

// At project open: removes the working folders ("_smart/SB-…") that no batch row names, what a
// preparation killed before its commit left, and those of discarded batches, what a discard killed
// after its commit left (the discarded row stays). A folder that any page row or candidate still
// names a file in, that is a link, or that lies outside the project (judged on its real path) is
// left alone. Judged under the write lock, which every preparation holds from making its folder to
// its commit, so another program's preparation under way is never taken for a leftover. Answers
// how many folders went; what could not be done is said on `diagnostics`.
int remove_unrecorded_batch_folders(common::sql::Connection& conn, const std::filesystem::path& root,
                                    std::ostream& diagnostics);

}  // namespace smart
