// The export's reads of groups, documents and pages on its own connection.
// TODO(export): switch to the store's list_groups_with_counts once it is on main; until then the
// same query, kept minimal.
#include "core/db/document_pages.hpp"
#include "core/db/documents.hpp"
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

#undef QX_READ

constexpr std::string_view kGroupsSql =
    "SELECT g.id, g.section_id, g.name, g.is_incoming, g.folder_path, g.supplier, g.note, g.material_category, "
    "g.material_subtype, g.organization, g.received_date, g.volume, g.unit, "
    "(SELECT COUNT(*) FROM documents d WHERE d.group_id = g.id), g.created_at, g.updated_at "
    "FROM groups g WHERE g.section_id = ?1 ORDER BY g.name";

}  // namespace

CatalogueReads store_reads(common::sql::Connection& conn) {
  return CatalogueReads{
      .groups = [&conn](const std::string& section_id) {
        return read_rows<records::Group>(conn, kGroupsSql, section_id, group_row);
      },
      .documents = [&conn](const std::string& group_id) { return db::list_group_documents(conn, group_id); },
      .pages = [&conn](const std::string& document_id) { return db::list_document_pages(conn, document_id); },
  };
}

}  // namespace project_export
