#include "core/db/document_search.hpp"

#include "common/text.hpp"
#include "core/db/documents.hpp"

namespace db {

using common::fail;
using common::Result;
using common::sql::Statement;
using records::Document;

namespace {

constexpr std::string_view kSearchSql =
    "SELECT d.id, d.group_id, d.doc_type, d.doc_number, d.doc_date_from, d.doc_date_to, d.manufacturer, "
    "d.ocr_confidence, d.ocr_raw, d.status, d.page_count, d.original_name, d.created_at, d.updated_at, "
    "d.material_name, d.organization, d.batch_number, d.gost_tu, d.sheet_number, d.revision_number, "
    "d.sort_order, g.name AS group_name FROM documents d LEFT JOIN groups g ON d.group_id = g.id "
    "ORDER BY d.created_at DESC";

bool contains_folded(std::string_view text, const std::string& needle) {
  return common::to_lower_full(text).find(needle) != std::string::npos;
}

bool contains_folded(const std::optional<std::string>& text, const std::string& needle) {
  return text && contains_folded(std::string_view(*text), needle);
}

bool matches(const Document& d, const std::optional<std::string>& group_name, const std::string& needle) {
  return contains_folded(group_name, needle) || contains_folded(std::string_view(d.id), needle) ||
         contains_folded(d.doc_number, needle) || contains_folded(d.doc_type, needle) ||
         contains_folded(d.manufacturer, needle) || contains_folded(d.original_name, needle) ||
         contains_folded(d.material_name, needle) || contains_folded(d.organization, needle) ||
         contains_folded(d.batch_number, needle) || contains_folded(d.gost_tu, needle) ||
         contains_folded(d.sheet_number, needle) || contains_folded(d.revision_number, needle);
}

}  // namespace

Result<std::vector<Document>> list_all_documents_with_group(common::sql::Connection& conn, std::string_view search) {
  const std::string needle = common::to_lower_full(common::trim_unicode(search));
  std::vector<Document> found;
  if (needle.empty()) return found;
  auto st = Statement::prepare(conn, kSearchSql);
  if (!st) return fail(st.error());
  found.reserve(64);
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto doc = read_document_row(*st);
    if (!doc) return fail(doc.error());
    auto group_name = st->opt_text(21);
    if (!group_name) return fail(group_name.error());
    if (!matches(*doc, *group_name, needle)) continue;
    found.push_back(std::move(*doc));
    if (found.size() == kSearchLimit) break;
  }
  return found;
}

}  // namespace db
