// Reading and changing the saved documents of the open project and their pages.
#include <fmt/format.h>

#include "app/command_table.hpp"
#include "app/state.hpp"
#include "app/store_call.hpp"
#include "app/stored_files.hpp"
#include "common/fs.hpp"
#include "core/catalogue/document_delete.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/document_search.hpp"
#include "core/catalogue/document_updates.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/sections.hpp"
#include "core/records/catalogue_json.hpp"

namespace app {

namespace {

using records::documents_to_json;

Reply list_sections(CallContext& ctx) {
  return store_call(ctx.state, Export::Never, [](db::ProjectDatabase& database) {
    return written(db::load_sections(database.conn()), records::sections_to_json);
  });
}

Reply list_documents(CallContext& ctx, std::string_view group_id) {
  return store_call(ctx.state, Export::Never, [&](db::ProjectDatabase& database) {
    return written(db::list_group_documents(database.conn(), std::string(group_id)), documents_to_json);
  });
}

Reply list_pending_documents(CallContext& ctx) {
  return store_call(ctx.state, Export::Never, [](db::ProjectDatabase& database) {
    return written(db::query_pending_documents(database.conn()), documents_to_json);
  });
}

Reply search_documents(CallContext& ctx, std::string_view query) {
  return store_call(ctx.state, Export::Never, [&](db::ProjectDatabase& database) {
    return written(db::list_all_documents_with_group(database.conn(), query), documents_to_json);
  });
}

Reply verify_document(CallContext& ctx, std::string_view doc_id) {
  return store_call(ctx.state, Export::OnSuccess, [&](db::ProjectDatabase& database) {
    return null_or_error(db::set_document_status(database.conn(), std::string(doc_id), "verified"));
  });
}

Reply update_document_fields(CallContext& ctx, records::Document doc) {
  return store_call(ctx.state, Export::AfterStoreCall, [&](db::ProjectDatabase& database) {
    return null_or_error(db::update_document_record(database.conn(), doc));
  });
}

Reply delete_document(CallContext& ctx, std::string_view doc_id) {
  auto root = copy_project_root(ctx.state);
  if (!root) return common::fail(root.error());
  return store_call(ctx.state, Export::OnSuccess, [&](db::ProjectDatabase& database) -> Reply {
    const std::string id(doc_id);
    // Files first: a failure leaves the row, so the user still sees what could not be removed.
    auto users = PageFileUsers::load(database.conn(), *root, {id});
    if (!users) return common::fail(users.error());
    if (auto removed = remove_document_files(database.conn(), *root, id, *users); !removed)
      return common::fail(removed.error());
    return null_or_error(db::delete_document_record(database.conn(), id));
  });
}

// A document stored as one page row holding a PDF of several pages is shown page by page.
Reply get_document_pages(CallContext& ctx, std::string_view doc_id) {
  // Copied before the database is held: no lock is taken while another is held.
  std::optional<std::string> root;
  {
    auto lock = ctx.state.project_root.lock();
    if (!lock) return common::fail(lock.error());
    root = **lock;
  }
  return store_call(ctx.state, Export::Never, [&](db::ProjectDatabase& database) -> Reply {
    const std::string id(doc_id);
    auto pages = db::list_document_pages(database.conn(), id);
    if (!pages) return common::fail(pages.error());
    if (root) {
      // Answered absolute, so the viewer can hand them back to the preview whatever folder the
      // program runs in.
      std::string base = absolute_project_root(*root).string();
      if (base.empty()) base = *root;
      for (auto& page : *pages) page.stored_path = common::fs::path_text(resolve_project_path(base, page.stored_path));
    }

    if (pages->size() == 1 && pages->front().is_pdf) {
      const int32_t count = pdf_page_count(std::filesystem::path(pages->front().stored_path));
      if (count >= 2) {
        const records::DocumentPage single = pages->front();
        pages->clear();
        pages->reserve(static_cast<size_t>(count));
        for (int32_t n = 1; n <= count; ++n) {
          records::DocumentPage page = single;
          page.id = fmt::format("{}-p{:02}", single.document_id, n);
          page.page_num = n;
          pages->push_back(std::move(page));
        }
        // Only ever raises the count; a failure here still answers the pages.
        (void)common::sql::execute(database.conn(),
                                   "UPDATE documents SET page_count = ?1 WHERE id = ?2 AND page_count < ?1",
                                   static_cast<int64_t>(count), id);
      }
    }
    return records::document_pages_to_json(*pages);
  });
}

Reply set_page_rotation(CallContext& ctx, std::string_view page_id, std::optional<int32_t> rotation) {
  return store_call(ctx.state, Export::Never, [&](db::ProjectDatabase& database) {
    std::optional<int64_t> value;
    if (rotation) value = *rotation;
    return null_or_error(common::sql::execute(database.conn(), "UPDATE document_pages SET rotation=?1 WHERE id=?2",
                                              value, std::string(page_id)));
  });
}

}  // namespace

void add_document_commands(CommandTable& table) {
  table.sync("list_sections", list_sections);
  table.sync("list_documents", list_documents, key<args::BorrowedText>("groupId"));
  table.sync("list_pending_documents", list_pending_documents);
  table.sync("search_documents", search_documents, key<args::BorrowedText>("query"));
  table.sync("verify_document", verify_document, key<args::BorrowedText>("docId"));
  table.sync("update_document_fields", update_document_fields, key<args::DocumentRecord>("doc"));
  table.sync("delete_document", delete_document, key<args::BorrowedText>("docId"));
  table.sync("get_document_pages", get_document_pages, key<args::BorrowedText>("docId"));
  table.sync("set_page_rotation", set_page_rotation, key<args::Text>("pageId"), key<args::OptI32>("rotation"));
}

}  // namespace app
