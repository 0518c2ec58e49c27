#pragma once
// Moving one page of a saved document into another document, or into a group as a new document.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/operations/page_numbering.hpp"
#include "core/records/catalogue.hpp"

namespace operations {

inline constexpr std::string_view kPageAlreadyInDocument = "Лист уже в этом документе";
inline constexpr std::string_view kDocumentWithoutGroup = "Документ не привязан к поставке";

// Moves page `page_num` of the source document to the end of the target document, or (without a
// target document) into a new document of the target group (the source's own group when none is
// given). Into a confirmed group the page's file moves to the group's folder; a file other pages
// of the source still use is copied, and a page of a PDF they share is cut out into a one-page
// PDF while the shared PDF is rewritten without it, so every remaining page keeps its content.
// A shared PDF that cannot be rewritten (other documents name it, it lies outside the project, or
// the page number lies outside its pages) stays as it is, and the pages naming it keep their
// numbers. Whatever moves came before, every page left shows the page it showed.
// Into an incoming group a page keeps its file unless other pages share it. The rows are
// written in one store transaction; when that fails, the files are put back as they were.
// Returns the document that received the page.
common::Result<records::Document> relocate_saved_page(common::sql::Connection& conn, const std::filesystem::path& root,
                                                      const std::string& source_document_id, int32_t page_num,
                                                      const std::optional<std::string>& target_document_id,
                                                      const std::optional<std::string>& target_group_id);

// Writes the move in one store transaction: a new document made from `new_document_from` (when
// given) in the target group, or else the target document, receives the page as its last; the
// pages of both documents are numbered by number_pages_by_their_files (the gaps close, except
// where a page must keep its number to show its own page of a PDF; `removed` names the shared
// PDF rewritten without the page, whose later pages are one place earlier now); both are
// recounted, and a source left without pages is deleted. Returns the id of the document that
// received the page.
common::Result<std::string> commit_page_move(common::sql::Connection& conn, const std::filesystem::path& root,
                                             const std::optional<records::Document>& new_document_from,
                                             const std::string& target_group_id, const std::string& target_document_id,
                                             const std::string& page_id,
                                             const std::optional<std::string>& new_stored_path,
                                             const std::string& source_document_id,
                                             const std::optional<RemovedPdfPage>& removed);

}  // namespace operations
