#pragma once
// Copying saved documents, with their page files, into a group: new ids, the source's fields,
// every page file copied into the group's folder. The sources stay as they are.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"

namespace operations {

// One planned copy: the source as read, the copy's id and place, and its page rows (pointing at
// the copied files), in the source's page order.
struct DocumentCopy {
  records::Document document;
  std::string new_id;
  int32_t sort_order = 0;
  std::vector<records::DocumentPage> pages;
};

// Copies the documents, in the order of the ids, to the end of the target group. A page file is
// copied once per copied document, however many of its page rows name it (a PDF's pages keep
// sharing one file). On any failure every file the call copied is deleted again.
common::Result<std::vector<records::Document>> copy_documents_into_group(common::sql::Connection& conn,
                                                                         const std::filesystem::path& root,
                                                                         const std::vector<std::string>& ids,
                                                                         const std::string& target_group_id);

// What a copy takes, chosen once the write lock is held: the documents and the group they go to.
struct CopyChoice {
  std::vector<std::string> ids;
  std::string target_group_id;
};

// The same, with the documents and the target chosen under the copy's own write lock, so another
// program cannot delete or move one in between: `choose` may write rows of its own, which commit
// or roll back with the copy (its failure is the result). No ids chosen copies nothing.
common::Result<std::vector<records::Document>> copy_documents_into_group(
    common::sql::Connection& conn, const std::filesystem::path& root,
    const std::function<common::Result<CopyChoice>()>& choose);

// Writes the copies' document and page rows, inside the caller's write transaction; returns the
// copies as written.
common::Result<std::vector<records::Document>> commit_document_copies(common::sql::Connection& conn,
                                                                      const std::vector<DocumentCopy>& copies,
                                                                      const std::string& target_group_id);

}  // namespace operations
