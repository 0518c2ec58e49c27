/*
 * Writes new documents and their page rows. The insert statements' SQL is built once from the
 * records' column lists and filled by the bind helpers. DocumentInserter prepares both statements
 * on its first write and reuses them. It remembers each group's next position after reading it
 * once. Every write sets the id, position and times inside a write transaction, its own or the
 * caller's, then resets the statements and moves the group's remembered position on only if the
 * write succeeded.
 */
#include "core/catalogue/document_store.hpp"

#include <limits>

#include "common/clock.hpp"
#include "core/catalogue/documents.hpp"

namespace catalogue {

using common::fail;
using common::Result;
using common::sql::Connection;
using common::sql::Statement;
using records::Document;
using records::DocumentPage;

// Built on first use and kept for the program's life, so every caller shares the one text.
const std::string& insert_document_sql() {
  static const std::string sql = common::sql::insert_sql<Document>("documents", records::columns::kDocument);
  return sql;
}

const std::string& insert_page_sql() {
  static const std::string sql = common::sql::insert_sql<DocumentPage>("document_pages", records::columns::kNewPage);
  return sql;
}

common::Status insert_document_row(Connection& conn, const Document& doc) {
  auto st = Statement::prepare(conn, insert_document_sql());
  if (!st) return fail(st.error());
  if (auto b = bind_document_row(*st, doc); !b) return b;
  return st->run();
}

common::Status insert_whole_page_row(Connection& conn, const DocumentPage& page) {
  // Uses the kPage column list rather than kNewPage as insert_page_sql does, so the page row is
  // written whole, with the fields the page record carries.
  static const std::string sql = common::sql::insert_sql<DocumentPage>("document_pages", records::columns::kPage);
  auto st = Statement::prepare(conn, sql);
  if (!st) return fail(st.error());
  if (auto b = common::sql::bind_row<DocumentPage>(*st, records::columns::kPage, page); !b) return b;
  return st->run();
}

common::Status bind_document_row(Statement& st, const Document& doc) {
  return common::sql::bind_row<Document>(st, records::columns::kDocument, doc);
}

common::Status bind_new_page_row(Statement& st, const DocumentPage& page, const std::string& document_id,
                                 const std::string& created_at) {
  // The row belongs to the document being written, at its time, whatever the record carried.
  DocumentPage row = page;
  row.document_id = document_id;
  row.created_at = created_at;
  return common::sql::bind_row<DocumentPage>(st, records::columns::kNewPage, row);
}

Result<int32_t> next_document_sort_order(Connection& conn, const std::string& group_id) {
  // MAX(...) of an empty set is NULL: no documents yet.
  auto max = common::sql::query_one<std::optional<int32_t>>(
      conn, "SELECT MAX(sort_order) FROM documents WHERE group_id = ?1", group_id);
  // A failed query is passed on as an error, never taken for an empty group.
  if (!max) return fail(max.error());
  if (!*max) return 0;
  // MAX + 1 would overflow int32 here, so the group is refused. Otherwise a largest position of 4
  // gives 5.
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
  return write(std::move(doc), pages, true);
}

Result<Document> DocumentInserter::insert_within(Document doc, const std::vector<DocumentPage>& pages) {
  // Without an open transaction the body would run with no write lock, so the call is refused.
  if (!conn_.in_transaction()) return fail("No transaction is open for the insert");
  return write(std::move(doc), pages, false);
}

Result<Document> DocumentInserter::write(Document doc, const std::vector<DocumentPage>& pages, bool own_transaction) {
  // Prepared once per inserter. If preparing fails, statements_ stays null and the next write
  // tries again.
  if (!statements_) {
    auto document = Statement::prepare(conn_, insert_document_sql());
    if (!document) return fail(document.error());
    auto page = Statement::prepare(conn_, insert_page_sql());
    if (!page) return fail(page.error());
    statements_ = std::make_unique<Statements>(Statements{std::move(*document), std::move(*page)});
  }
  Statement& insert_document = statements_->document;
  Statement& insert_page = statements_->page;

  const std::string now = common::utc_now_text();
  int32_t sort_order = 0;
  // The id and the position are read under the write lock of the insert's own transaction, so
  // another program on the project cannot take them in between.
  auto body = [&]() -> common::Status {
    if (doc.id.empty()) {
      auto id = next_document_id(conn_);
      if (!id) return fail(id.error());
      doc.id = std::move(*id);
    }
    // A document without a group keeps position 0 and touches no cached position.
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
    // Whatever times and position the record carried are overwritten with the ones actually
    // written.
    doc.created_at = now;
    doc.updated_at = now;
    doc.sort_order = sort_order;
    // The statement may still hold the previous write's bindings and state, so it is reset before
    // binding again.
    insert_document.reset();
    if (auto b = bind_document_row(insert_document, doc); !b) return b;
    if (auto r = insert_document.run(); !r) return r;
    for (const auto& page : pages) {
      insert_page.reset();
      // Every page gets the id chosen above and the document's own time.
      if (auto b = bind_new_page_row(insert_page, page, doc.id, now); !b) return b;
      if (auto r = insert_page.run(); !r) return r;
    }
    return {};
  };
  // With own_transaction false, the body runs under the caller's transaction and its lock.
  auto stored = own_transaction ? common::sql::with_write_transaction(conn_, body) : body();
  // Reset, so that no statement of ours stays part way through (none of them keeps a read open).
  insert_document.reset();
  insert_page.reset();
  // On failure the cached position is not moved on, so the group's next document takes the same
  // position again.
  if (!stored) return fail(stored.error());
  // Moves on only after success: a document written at 7 leaves 8 for the group's next one.
  if (doc.group_id) next_sort_order_[*doc.group_id] = static_cast<int64_t>(sort_order) + 1;
  return doc;
}

}  // namespace catalogue
