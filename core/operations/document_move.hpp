#pragma once
// Moving saved documents into a group: the rows change group and, for a confirmed group, the
// page files move into its folder. Files are moved first; when the rows cannot be written the
// files go back where they were.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/project/file_moves.hpp"

namespace operations {

// One planned move: the document, its new place in the target group and one entry per page row
// (none when the target is incoming: the files stay).
struct DocumentMove {
  std::string document_id;
  int32_t sort_order = 0;
  std::vector<project::PageMove> pages;
};

// Moves the documents, in the order of the ids, to the end of the target group. Documents already
// in the group are left alone. A page file already in the group's folder stays; page rows that
// name one file (a PDF's pages) move it once.
common::Status move_documents_into_group(common::sql::Connection& conn, const std::filesystem::path& root,
                                         const std::vector<std::string>& ids, const std::string& target_group_id);

// The same, with the documents chosen under the move's own write lock, so another program cannot
// delete or move one in between: `choose` answers the ids once the lock is held (its failure is
// the result).
common::Status move_documents_into_group(common::sql::Connection& conn, const std::filesystem::path& root,
                                         const std::function<common::Result<std::vector<std::string>>()>& choose,
                                         const std::string& target_group_id);

// Writes the documents' group and place and the pages' stored paths, inside the caller's write
// transaction.
common::Status commit_document_moves(common::sql::Connection& conn, const std::vector<DocumentMove>& moves,
                                     const std::string& target_group_id);

}  // namespace operations
