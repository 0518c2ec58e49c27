// Reading and changing the saved documents of the open project and their pages.
#include <filesystem>
#include <optional>

#include "app/command_table.hpp"
#include "app/state.hpp"
#include "app/store_call.hpp"
#include "core/catalogue/document_list_json.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/document_search.hpp"
#include "core/catalogue/document_updates.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/sections.hpp"
#include "core/operations/document_removal.hpp"
#include "core/operations/viewer_pages.hpp"
#include "core/records/catalogue_json.hpp"

namespace app {

namespace {

using records::documents_to_json;

Reply list_sections(CallContext& ctx) {
  // Reads pass Export::Never; the commands below that change the store pass OnSuccess or
  // AfterStoreCall instead.
  return store_call(ctx.state, Export::Never, [](catalogue::ProjectDatabase& database) {
    return written(catalogue::load_sections(database.conn()), records::sections_to_json);
  });
}

Reply list_documents(CallContext& ctx, std::string_view group_id) {
  return store_call(ctx.state, Export::Never, [&](catalogue::ProjectDatabase& database) {
    // The lambda captures the borrowed view by reference and builds a std::string from it for the
    // catalogue call.
    return catalogue::group_documents_json(database.conn(), std::string(group_id));
  });
}

Reply list_pending_documents(CallContext& ctx) {
  return store_call(ctx.state, Export::Never, [](catalogue::ProjectDatabase& database) {
    return written(catalogue::query_pending_documents(database.conn()), documents_to_json);
  });
}

Reply search_documents(CallContext& ctx, std::string_view query) {
  return store_call(ctx.state, Export::Never, [&](catalogue::ProjectDatabase& database) {
    return written(catalogue::list_all_documents_with_group(database.conn(), query), documents_to_json);
  });
}

Reply verify_document(CallContext& ctx, std::string_view doc_id) {
  return store_call(ctx.state, Export::OnSuccess, [&](catalogue::ProjectDatabase& database) {
    // The status is always set to the fixed text "verified", whatever the document's current
    // status.
    return null_or_error(catalogue::set_document_status(database.conn(), std::string(doc_id), "verified"));
  });
}

Reply update_document_fields(CallContext& ctx, records::Document doc) {
  return store_call(ctx.state, Export::AfterStoreCall, [&](catalogue::ProjectDatabase& database) {
    return null_or_error(catalogue::update_document_record(database.conn(), doc));
  });
}

Reply delete_document(CallContext& ctx, std::string_view doc_id) {
  // The root is copied before store_call holds the database, keeping to the rule that no lock is
  // taken while another is held; a failed copy answers its error and nothing is deleted.
  auto root = copy_project_root(ctx.state);
  if (!root) return common::fail(root.error());
  return store_call(ctx.state, Export::OnSuccess, [&](catalogue::ProjectDatabase& database) {
    return null_or_error(
        operations::delete_document_with_files(database.conn(), std::filesystem::path(*root), std::string(doc_id)));
  });
}

Reply get_document_pages(CallContext& ctx, std::string_view doc_id) {
  // Copied before the database is held: no lock is taken while another is held.
  std::optional<std::filesystem::path> root;
  {
    // lock is a result around the guard: **lock is the guarded optional root and ***lock its text.
    auto lock = ctx.state.project_root.lock();
    if (!lock) return common::fail(lock.error());
    // A project without a root still lists its pages: root stays std::nullopt and is passed on as
    // such.
    if (**lock) root = std::filesystem::path(***lock);
  }
  return store_call(ctx.state, Export::Never, [&](catalogue::ProjectDatabase& database) {
    return written(operations::list_viewer_pages(database.conn(), root, std::string(doc_id)),
                   records::document_pages_to_json);
  });
}

// An absent rotation reaches the catalogue as std::nullopt.
Reply set_page_rotation(CallContext& ctx, std::string_view page_id, std::optional<int32_t> rotation) {
  return store_call(ctx.state, Export::Never, [&](catalogue::ProjectDatabase& database) {
    return null_or_error(catalogue::set_page_rotation(database.conn(), std::string(page_id), rotation));
  });
}

}  // namespace

// Each body is registered under its command name with one key per parameter after the context, in
// parameter order; each key's kind reads that argument from the JSON object.
void add_document_commands(CommandTable& table) {
  table.sync("list_sections", list_sections);
  table.sync("list_documents", list_documents, key<args::BorrowedText>("groupId"));
  table.sync("list_pending_documents", list_pending_documents);
  table.sync("search_documents", search_documents, key<args::BorrowedText>("query"));
  table.sync("verify_document", verify_document, key<args::BorrowedText>("docId"));
  // The "doc" value is read by DocumentRecord::read, so a malformed record is answered with the
  // records' own reading error.
  table.sync("update_document_fields", update_document_fields, key<args::DocumentRecord>("doc"));
  table.sync("delete_document", delete_document, key<args::BorrowedText>("docId"));
  table.sync("get_document_pages", get_document_pages, key<args::BorrowedText>("docId"));
  // pageId is read as args::Text, unlike the other ids here, which are args::BorrowedText.
  table.sync("set_page_rotation", set_page_rotation, key<args::Text>("pageId"), key<args::OptI32>("rotation"));
}

}  // namespace app
