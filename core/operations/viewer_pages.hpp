#pragma once
// The pages of a document as the viewer shows them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/sqlite.hpp"
#include "core/records/catalogue.hpp"

namespace operations {

// The document's pages by number. With a project folder, stored paths are answered absolute, so the
// viewer can hand them back to the preview whatever folder the program runs in. A document stored
// as one page row, page 1, holding a PDF of several pages is answered page by page (ids as the
// system gives them, every page naming the one file), and its page_count is raised to the PDF's
// count; a failure of that update still answers the pages. A lone row with a later number is one
// page of its PDF, and is answered as it is.
common::Result<std::vector<records::DocumentPage>> list_viewer_pages(common::sql::Connection& conn,
                                                                     const std::optional<std::filesystem::path>& root,
                                                                     const std::string& document_id);

}  // namespace operations
