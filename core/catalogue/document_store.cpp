#include "core/catalogue/document_store.hpp"

#include <limits>

#include "common/clock.hpp"
#include "core/catalogue/documents.hpp"

namespace db {

using common::fail;
using common::Result;
using common::sql::Connection;
using common::sql::Statement;
using records::Document;
using records::DocumentPage;

namespace {

// MAX(...) of an empty set is NULL: no documents yet.
Result<std::optional<int32_t>> read_max_sort_order_row(const Statement& row) { return row.opt_i32(0); }

}  // namespace

Result<int32_t> next_document_sort_order(Connection& conn, const std::string& group_id) {
  auto st = Statement::prepare(conn, "SELECT MAX(sort_order) FROM documents WHERE group_id = ?1");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, group_id); !b) return fail(b.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return 0;
  auto max = read_max_sort_order_row(*st);
  if (!max) return fail(max.error());
  if (!*max) return 0;
  if (**max == std::numeric_limits<int32_t>::max()) return fail("Document position out of range in group " + group_id);
  return **max + 1;
}

Result<Document> insert_document_with_pages(Connection& conn, Document doc, const std::vector<DocumentPage>& pages) {
  return DocumentInserter(conn).insert(std::move(doc), pages);
}

struct DocumentInserter::Statements {
  Statement document;
  Statement page;
};

DocumentInserter::DocumentInserter(Connection& conn) : conn_(conn) {}
DocumentInserter::~DocumentInserter() = default;

Result<Document> DocumentInserter::insert(Document doc, const std::vector<DocumentPage>& pages) {
  if (doc.id.empty()) {
    auto id = next_document_id(conn_);
    if (!id) return fail(id.error());
    doc.id = std::move(*id);
  }
  const std::string now = common::utc_now_text();
  int32_t sort_order = 0;
  if (doc.group_id) {
    auto known = next_sort_order_.find(*doc.group_id);
    if (known == next_sort_order_.end()) {
      auto next = next_document_sort_order(conn_, *doc.group_id);
      if (!next) return fail(next.error());
      known = next_sort_order_.emplace(*doc.group_id, *next).first;
    } else if (known->second > std::numeric_limits<int32_t>::max()) {
      return fail("Document position out of range in group " + *doc.group_id);
    }
    sort_order = static_cast<int32_t>(known->second);
  }

  if (!statements_) {
    auto document = Statement::prepare(
        conn_,
        "INSERT INTO documents (id, group_id, doc_type, doc_number, doc_date_from, doc_date_to, "
        "manufacturer, ocr_confidence, ocr_raw, status, page_count, original_name, created_at, updated_at, "
        "material_name, organization, batch_number, gost_tu, sheet_number, revision_number, sort_order) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21)");
    if (!document) return fail(document.error());
    auto page = Statement::prepare(conn_,
                                   "INSERT INTO document_pages (id, document_id, page_num, filename, stored_path, "
                                   "is_pdf, file_size, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (!page) return fail(page.error());
    statements_ = std::make_unique<Statements>(Statements{std::move(*document), std::move(*page)});
  }
  Statement& insert_document = statements_->document;
  Statement& insert_page = statements_->page;

  auto stored = common::sql::with_transaction(conn_, [&]() -> common::Status {
    insert_document.reset();
    if (auto b = insert_document.bind_all(doc.id, doc.group_id, doc.doc_type, doc.doc_number, doc.doc_date_from,
                                          doc.doc_date_to, doc.manufacturer, doc.ocr_confidence, doc.ocr_raw,
                                          doc.status, doc.page_count, doc.original_name, now, now, doc.material_name,
                                          doc.organization, doc.batch_number, doc.gost_tu, doc.sheet_number,
                                          doc.revision_number, sort_order);
        !b)
      return b;
    if (auto r = insert_document.run(); !r) return r;
    for (const auto& page : pages) {
      insert_page.reset();
      if (auto b = insert_page.bind_all(page.id, doc.id, page.page_num, page.filename, page.stored_path, page.is_pdf,
                                        page.file_size, now);
          !b)
        return b;
      if (auto r = insert_page.run(); !r) return r;
    }
    return {};
  });
  // Reset, so that no statement of ours stays part way through (none of them keeps a read open).
  insert_document.reset();
  insert_page.reset();
  if (!stored) return fail(stored.error());
  if (doc.group_id) next_sort_order_[*doc.group_id] = static_cast<int64_t>(sort_order) + 1;

  doc.created_at = now;
  doc.updated_at = now;
  doc.sort_order = sort_order;
  return doc;
}

}  // namespace db
