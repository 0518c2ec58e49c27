#pragma once
// Page files behind the catalogue, as the commands see them: where a stored path points, how many
// pages a PDF has, and removing a document's files without touching anything outside the project
// or a file another document still uses.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"

namespace app {

// A path as the commands receive or store it (root-relative with "/", or absolute; a "\" written
// on Windows counts as a separator) joined to the project folder.
std::filesystem::path resolve_project_path(const std::string& root, std::string_view path);

// The project folder as an absolute, normalised path (an empty or relative root counts from the
// working folder, as the program's own file work does); empty when it cannot be had.
std::filesystem::path absolute_project_root(const std::string& root);

// True when `path` lies strictly below the absolute project folder, compared component by
// component after resolving "." and ".." in the text.
bool lies_inside_project(const std::filesystem::path& absolute_root, const std::filesystem::path& path);

// Pages in the PDF, at least 1; 1 when the file cannot be read as a PDF. Never fails.
int32_t pdf_page_count(const std::filesystem::path& file);

// Deletes the stored file when it lies inside the project folder, then the folders that this left
// empty, up to (never including) the project folder. A path outside the project, or one that names
// no file, deletes nothing and is no failure. Fails with the system's text when the deletion fails.
common::Status remove_stored_file(const std::string& root, std::string_view stored_path);

// Which documents' page rows name each page file that deleting some documents could remove, so a
// file is removed only once no other document names it (a page moved out of a document keeps the
// shared file). Paths are compared as absolute, normalised paths, whatever form the rows store.
class PageFileUsers {
 public:
  // Reads the page rows once, keeping those that name a file of the same name as a page file of
  // one of the documents about to be deleted.
  static common::Result<PageFileUsers> load(common::sql::Connection& conn, const std::string& root,
                                            const std::vector<std::string>& document_ids);
  bool used_by_other(std::string_view stored_path, const std::string& document_id) const;
  // After the document's rows were deleted: it no longer holds on to any file.
  void forget(const std::string& document_id);

 private:
  std::string key(std::string_view stored_path) const;
  std::filesystem::path base_;
  std::map<std::string, std::set<std::string>> users_;  // file -> documents naming it
};

// Deletes the files of the document's pages, in page order, except the files another document
// still names. Stops at the first failure with its text.
common::Status remove_document_files(common::sql::Connection& conn, const std::string& root,
                                     const std::string& document_id, const PageFileUsers& users);

}  // namespace app
