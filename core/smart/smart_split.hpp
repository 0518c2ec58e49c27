#pragma once
// Splitting a batch's PDF into one page file per page inside the batch folder, and pointing the
// file's page candidates at those files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/smart_import.hpp"

namespace smart {

struct SplitPageFile {
  std::string source_file_name;  // of the split source; "unknown" when it has no usable name
  std::string stored_path;       // section folder/_Входящие/_smart/batch id/page file name
  uint64_t file_size = 0;
};

// The batch's working folder: incoming folder of the section / "_smart" / batch id.
std::filesystem::path smart_batch_folder(const std::filesystem::path& root, const std::string& section_id,
                                         const std::string& batch_id);

// Whether the file lies directly in the batch's working folder, judged where the system really
// finds both (links and ".." in the folders resolved): only such a file is the batch's own to
// delete, never one the user picked or a row names elsewhere.
bool lies_in_batch_folder(const std::filesystem::path& root, const std::string& section_id, const std::string& batch_id,
                          const std::filesystem::path& file);

// Writes "{batch}_{index+1}_p{NN}.pdf" per page of `source` into the batch folder. A source
// without pages gives an empty list and creates nothing. With `expected_pages`, another page
// count fails ("PDF split page count mismatch: …") before anything is written. The source itself
// is left alone: the files the user picked are never deleted here.
common::Result<std::vector<SplitPageFile>> split_pdf_into_page_files(
    const std::filesystem::path& root, const std::string& section_id, const std::filesystem::path& source,
    const std::string& batch_id, int32_t file_index, std::optional<size_t> expected_pages = std::nullopt);

// Splits the multi-page source of file `file_index` of the batch and moves its candidates onto
// the page files, all in one transaction once every page file is written. The batch's own
// "_source" copy is deleted only after that commit, so a failed split or update never leaves
// candidates pointing at a removed file.
common::Result<std::vector<records::SmartPageCandidate>> split_batch_pdf_pages(common::sql::Connection& conn,
                                                                               const std::filesystem::path& root,
                                                                               const std::string& section_id,
                                                                               const std::string& batch_id,
                                                                               int32_t file_index);

// Removes the batch's own "_source" copies in its working folder that no candidate of the batch
// names any more: what a split killed between moving the candidates and deleting the copy left.
// A folder that is a link, or that lies outside the project, is left alone.
common::Status remove_split_leftovers(common::sql::Connection& conn, const std::filesystem::path& root,
                                      const std::string& section_id, const std::string& batch_id);

}  // namespace smart
