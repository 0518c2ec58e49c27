// The export's reads of groups, documents and pages on its own connection.
// TODO(export): switch to the store's list_groups_with_counts / list_group_documents /
// list_document_pages once they are on main; until then these are the same queries, kept minimal.
#include "core/export/export_content.hpp"

namespace project_export {

using common::fail;
using common::Result;
using common::sql::Statement;

namespace {

template <class T, class Row>
Result<std::vector<T>> read_rows(common::sql::Connection& conn, std::string_view sql, const std::string& key,
                                 Row&& row) {
  auto st = Statement::prepare(conn, sql);
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, key); !b) return fail(b.error());
  std::vector<T> out;
  for (;;) {
    auto more = st->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto item = row(*st);
    if (!item) return fail(item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

#define QX_READ(target, expr)                  \
  do {                                         \
    auto v_ = (expr);                          \
    if (!v_) return fail(v_.error());          \
    target = std::move(*v_);                   \
  } while (0)

Result<records::Group> group_row(const Statement& st) {
  records::Group g;
  QX_READ(g.id, st.text(0));
  QX_READ(g.section_id, st.text(1));
  QX_READ(g.name, st.text(2));
  QX_READ(g.is_incoming, st.boolean(3));
  QX_READ(g.folder_path, st.opt_text(4));
  QX_READ(g.supplier, st.opt_text(5));
  QX_READ(g.note, st.opt_text(6));
  QX_READ(g.material_category, st.opt_text(7));
  QX_READ(g.material_subtype, st.opt_text(8));
  QX_READ(g.organization, st.opt_text(9));
  QX_READ(g.received_date, st.opt_text(10));
  QX_READ(g.volume, st.opt_f64(11));
  QX_READ(g.unit, st.opt_text(12));
  QX_READ(g.doc_count, st.i64(13));
  QX_READ(g.created_at, st.text(14));
  QX_READ(g.updated_at, st.text(15));
  return g;
}

Result<records::Document> document_row(const Statement& st) {
  records::Document d;
  QX_READ(d.id, st.text(0));
  QX_READ(d.group_id, st.opt_text(1));
  QX_READ(d.doc_type, st.opt_text(2));
  QX_READ(d.doc_number, st.opt_text(3));
  QX_READ(d.doc_date_from, st.opt_text(4));
  QX_READ(d.doc_date_to, st.opt_text(5));
  QX_READ(d.manufacturer, st.opt_text(6));
  QX_READ(d.material_name, st.opt_text(7));
  QX_READ(d.organization, st.opt_text(8));
  QX_READ(d.batch_number, st.opt_text(9));
  QX_READ(d.gost_tu, st.opt_text(10));
  QX_READ(d.sheet_number, st.opt_text(11));
  QX_READ(d.revision_number, st.opt_text(12));
  QX_READ(d.ocr_confidence, st.opt_f64(13));
  QX_READ(d.ocr_raw, st.opt_text(14));
  QX_READ(d.status, st.text(15));
  QX_READ(d.page_count, st.i32(16));
  QX_READ(d.sort_order, st.i32(17));
  QX_READ(d.original_name, st.opt_text(18));
  QX_READ(d.created_at, st.text(19));
  QX_READ(d.updated_at, st.text(20));
  return d;
}

Result<records::DocumentPage> page_row(const Statement& st) {
  records::DocumentPage p;
  QX_READ(p.id, st.text(0));
  QX_READ(p.document_id, st.text(1));
  QX_READ(p.page_num, st.i32(2));
  QX_READ(p.filename, st.text(3));
  QX_READ(p.stored_path, st.text(4));
  QX_READ(p.is_pdf, st.boolean(5));
  QX_READ(p.file_size, st.opt_i64(6));
  QX_READ(p.rotation, st.opt_i32(7));
  QX_READ(p.created_at, st.text(8));
  return p;
}

#undef QX_READ

constexpr std::string_view kGroupsSql =
    "SELECT g.id, g.section_id, g.name, g.is_incoming, g.folder_path, g.supplier, g.note, g.material_category, "
    "g.material_subtype, g.organization, g.received_date, g.volume, g.unit, "
    "(SELECT COUNT(*) FROM documents d WHERE d.group_id = g.id), g.created_at, g.updated_at "
    "FROM groups g WHERE g.section_id = ?1 ORDER BY g.name";

constexpr std::string_view kDocumentsSql =
    "SELECT id, group_id, doc_type, doc_number, doc_date_from, doc_date_to, manufacturer, material_name, "
    "organization, batch_number, gost_tu, sheet_number, revision_number, ocr_confidence, ocr_raw, status, "
    "page_count, sort_order, original_name, created_at, updated_at "
    "FROM documents WHERE group_id = ?1 ORDER BY sort_order ASC, id ASC";

constexpr std::string_view kPagesSql =
    "SELECT id, document_id, page_num, filename, stored_path, is_pdf, file_size, rotation, created_at "
    "FROM document_pages WHERE document_id = ?1 ORDER BY page_num ASC";

}  // namespace

CatalogueReads store_reads(common::sql::Connection& conn) {
  return CatalogueReads{
      .groups = [&conn](const std::string& section_id) {
        return read_rows<records::Group>(conn, kGroupsSql, section_id, group_row);
      },
      .documents = [&conn](const std::string& group_id) {
        return read_rows<records::Document>(conn, kDocumentsSql, group_id, document_row);
      },
      .pages = [&conn](const std::string& document_id) {
        return read_rows<records::DocumentPage>(conn, kPagesSql, document_id, page_row);
      },
  };
}

}  // namespace project_export
