#pragma once
// Deleting documents together with their page files. A file is removed only once no other document
// names it (a page moved out of a document keeps the shared file); files outside the project are
// never removed. One change as a whole: every file is renamed aside before the rows go, so a file
// that cannot be taken away leaves every row and file as it was and the user still sees it; the
// files set aside are removed after the commit (or, after a kill, at the next open).
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"

namespace operations {

// Which documents' page rows name each page file that deleting some documents could remove.
// Paths are compared as absolute, normalised paths, whatever form the rows store.
class PageFileUsers {
 public:
  // Reads the page rows once, keeping those that name a file of the same name as a page file of
  // one of the documents about to be deleted.
  static common::Result<PageFileUsers> load(common::sql::Connection& conn, const std::filesystem::path& root,
                                            const std::vector<std::string>& document_ids);
  // The same, with the documents' pages already read (list_pages_of_documents, in id order).
  static common::Result<PageFileUsers> load(common::sql::Connection& conn, const std::filesystem::path& root,
                                            const std::vector<std::string>& document_ids,
                                            const std::vector<std::vector<records::DocumentPage>>& pages);
  bool used_by_other(std::string_view stored_path, const std::string& document_id) const;
  // After the document's rows were deleted: it no longer holds on to any file.
  void forget(const std::string& document_id);

 private:
  std::string key(std::string_view stored_path) const;
  std::filesystem::path base_;
  // file -> documents naming it, and document -> files it names (for forget); each list holds a
  // name once and is short: a file is shared by the few documents its pages went to.
  std::unordered_map<std::string, std::vector<std::string>> users_;
  std::unordered_map<std::string, std::vector<std::string>> files_;
};

// Deletes the files of the document's pages, in page order, except the files another document
// still names. Stops at the first failure with its text.
common::Status remove_document_files(common::sql::Connection& conn, const std::filesystem::path& root,
                                     const std::string& document_id, const PageFileUsers& users);

// The document's row and its files.
common::Status delete_document_with_files(common::sql::Connection& conn, const std::filesystem::path& root,
                                          const std::string& document_id);

// What a deletion has left to do once its rows are gone: removing the files and folders it set
// aside. Done by finish(), or when it goes; what cannot be removed then is settled at the next open.
class RemovalsLeft {
 public:
  struct State;
  RemovalsLeft();
  explicit RemovalsLeft(std::unique_ptr<State> state);
  RemovalsLeft(RemovalsLeft&&) noexcept;
  RemovalsLeft& operator=(RemovalsLeft&& o) noexcept;
  ~RemovalsLeft();
  void finish() noexcept;

 private:
  std::unique_ptr<State> state_;
};

// The group's row, its documents' rows and their files. A supply folder holding only the group's
// files is set aside whole, in one rename.
common::Status delete_group_with_documents(common::sql::Connection& conn, const std::filesystem::path& root,
                                           const std::string& group_id);

// The same, answering once the rows are gone: the caller has what was set aside removed after
// its answer.
common::Result<RemovalsLeft> delete_group_leaving_removals(common::sql::Connection& conn,
                                                           const std::filesystem::path& root,
                                                           const std::string& group_id);

}  // namespace operations
