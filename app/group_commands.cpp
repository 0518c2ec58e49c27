// Groups and supplies of the open project: listing, creating, editing, deleting, duplicating and
// confirming groups; copying, moving, reordering, splitting and merging documents; moving one page.
// The store does the work; a body holds the database over its store call and exports after it.
#include "app/command_table.hpp"
#include "app/state.hpp"
#include "app/store_call.hpp"
#include "core/catalogue/document_reorder.hpp"
#include "core/catalogue/groups.hpp"
#include "core/operations/document_copy.hpp"
#include "core/operations/document_move.hpp"
#include "core/operations/document_removal.hpp"
#include "core/operations/group_duplicate.hpp"
#include "core/operations/page_move.hpp"
#include "core/operations/supply_confirmation.hpp"
#include "core/operations/supply_create.hpp"
#include "core/operations/supply_merge.hpp"
#include "core/operations/supply_split.hpp"
#include "core/records/catalogue.hpp"
#include "core/records/catalogue_json.hpp"

namespace app {

namespace {

using Ids = std::vector<std::string>;

// The skeleton of the bodies that move files: the folder first, then the store call under `db`,
// then the export whatever the store call returned.
template <class F>
Reply with_folder(CallContext& ctx, F&& body) {
  // The root is copied before store_call takes the database, so no two locks are held at once;
  // without a root the body never runs and nothing is exported from here.
  auto root = copy_project_root(ctx.state);
  if (!root) return common::fail(root.error());
  // Built once and captured by reference; every body gets the open connection and this folder.
  const std::filesystem::path folder(*root);
  return store_call(ctx.state, Export::AfterStoreCall,
                    [&](catalogue::ProjectDatabase& database) { return body(database.conn(), folder); });
}

Reply list_groups(CallContext& ctx, std::string_view section_id) {
  // A read: Export::Never, and no folder needed.
  return store_call(ctx.state, Export::Never, [&](catalogue::ProjectDatabase& database) {
    return written(catalogue::list_groups_with_counts(database.conn(), std::string(section_id)),
                   records::groups_to_json);
  });
}

// An existing group of that name is answered instead of a second one.
Reply create_group(CallContext& ctx, std::string_view section_id, std::string_view name) {
  // looked_up is set only once find_group_by_name succeeds, and result is filled in the same step,
  // so an early return inside the block leaves both unset and skips the export below.
  bool looked_up = false;
  std::optional<Reply> result;
  {
    auto lock = ctx.state.db.lock();
    if (!lock) return common::fail(lock.error());
    std::optional<catalogue::ProjectDatabase>& slot = **lock;
    // No open database answers kDbNotInitialized rather than creating anything.
    if (!slot) return common::fail(std::string(kDbNotInitialized));
    const std::string section(section_id), group_name(name);
    auto existing = catalogue::find_group_by_name(slot->conn(), section, group_name);
    if (!existing) return common::fail(existing.error());
    looked_up = true;
    // Otherwise result holds written's answer for the insert, which may be an error; looked_up is
    // already true, so the export below runs either way.
    if (*existing) result = records::group_to_json(**existing);
    else result = written(catalogue::insert_group(slot->conn(), section, group_name), records::group_to_json);
  }
  // The export starts only after the block has released the database.
  if (looked_up) ctx.state.spawn_project_export();
  return std::move(*result);
}

Reply update_group(CallContext& ctx, records::Group group) {
  // The group arrives already read by GroupRecord::read, which rejects a folder path that
  // check_path_text refuses.
  return store_call(ctx.state, Export::AfterStoreCall, [&](catalogue::ProjectDatabase& database) {
    return null_or_error(catalogue::update_group_record(database.conn(), group));
  });
}

Reply delete_group(CallContext& ctx, std::string_view group_id) {
  auto root = copy_project_root(ctx.state);
  if (!root) return common::fail(root.error());
  // What the deletion set aside is removed once the caller has its answer.
  auto left = std::make_shared<operations::RemovalsLeft>();
  // Export::OnSuccess here, unlike AfterStoreCall in update_group and the folder bodies; the
  // removals are kept only when the deletion succeeds, otherwise left stays default-constructed.
  Reply reply = store_call(ctx.state, Export::OnSuccess, [&](catalogue::ProjectDatabase& database) -> Reply {
    auto removals =
        operations::delete_group_leaving_removals(database.conn(), std::filesystem::path(*root), std::string(group_id));
    if (!removals) return common::fail(removals.error());
    *left = std::move(*removals);
    return common::command::json_null();
  });
  // left is a shared_ptr because the hook runs after this frame ends; finish is queued even after
  // a failure, on the default value, and nothing is queued when there is no after_answer.
  if (ctx.after_answer) ctx.after_answer->add([left] { left->finish(); });
  return reply;
}

Reply confirm_incoming_supply(CallContext& ctx, std::string group_id) {
  return with_folder(ctx, [&](common::sql::Connection& conn, const std::filesystem::path& folder) {
    return written(operations::confirm_supply(conn, folder, group_id), records::group_to_json);
  });
}

// The answer is the new group returned by duplicate_group_with_documents, written with
// group_to_json.
Reply duplicate_group(CallContext& ctx, std::string group_id) {
  return with_folder(ctx, [&](common::sql::Connection& conn, const std::filesystem::path& folder) {
    return written(operations::duplicate_group_with_documents(conn, folder, group_id), records::group_to_json);
  });
}

Reply move_saved_page(CallContext& ctx, std::string source_document_id, int32_t page_num,
                      std::optional<std::string> target_document_id, std::optional<std::string> target_group_id) {
  // Either target may be absent; both optionals go to relocate_saved_page unchanged, and the
  // document it returns is the answer.
  return with_folder(ctx, [&](common::sql::Connection& conn, const std::filesystem::path& folder) {
    return written(operations::relocate_saved_page(conn, folder, source_document_id, page_num, target_document_id,
                                                   target_group_id),
                   records::document_to_json);
  });
}

Reply copy_documents_to_supply(CallContext& ctx, Ids document_ids, std::string target_group_id) {
  return with_folder(ctx, [&](common::sql::Connection& conn, const std::filesystem::path& folder) {
    return written(operations::copy_documents_into_group(conn, folder, document_ids, target_group_id),
                   records::documents_to_json);
  });
}

Reply move_documents_to_supply(CallContext& ctx, Ids document_ids, std::string group_id) {
  return with_folder(ctx, [&](common::sql::Connection& conn, const std::filesystem::path& folder) {
    // Moving answers no record, unlike copying, which answers the documents returned by
    // copy_documents_into_group.
    return null_or_error(operations::move_documents_into_group(conn, folder, document_ids, group_id));
  });
}

Reply reorder_documents_in_group(CallContext& ctx, std::string group_id, Ids ordered_ids) {
  // Reordering and splitting are given no folder, so they go to store_call directly, though still
  // with AfterStoreCall.
  return store_call(ctx.state, Export::AfterStoreCall, [&](catalogue::ProjectDatabase& database) {
    return written(catalogue::reorder_group_documents(database.conn(), group_id, ordered_ids),
                   records::documents_to_json);
  });
}

Reply split_documents_to_supplies(CallContext& ctx, Ids document_ids) {
  return store_call(ctx.state, Export::AfterStoreCall, [&](catalogue::ProjectDatabase& database) {
    // The answer is the list of groups that split_into_single_document_supplies returns.
    return written(operations::split_into_single_document_supplies(database.conn(), document_ids),
                   records::groups_to_json);
  });
}

Reply create_new_supply_from_documents(CallContext& ctx, Ids document_ids, std::string section_id, std::string name,
                                       std::string mode) {
  return with_folder(ctx, [&](common::sql::Connection& conn, const std::filesystem::path& folder) {
    // mode is passed on as text; create_supply_from_documents below passes "move".
    return written(operations::create_supply_with_documents(conn, folder, document_ids, section_id, name, mode),
                   records::group_to_json);
  });
}

// The materials section's shortcut: always a new supply there, the documents moved into it.
Reply create_supply_from_documents(CallContext& ctx, Ids document_ids, std::string name) {
  // For ids [a, b] and name N this becomes create_new_supply_from_documents(ctx, [a, b],
  // kMaterialsSection, N, "move").
  return create_new_supply_from_documents(ctx, std::move(document_ids), std::string(records::kMaterialsSection),
                                          std::move(name), "move");
}

Reply merge_incoming_material_supplies(CallContext& ctx, std::string source_group_id, std::string target_group_id) {
  return with_folder(ctx, [&](common::sql::Connection& conn, const std::filesystem::path& folder) {
    // The source and target ids go to merge_supplies in that order; the answer is the group it
    // returns.
    return written(operations::merge_supplies(conn, folder, source_group_id, target_group_id), records::group_to_json);
  });
}

}  // namespace

// Bodies taking std::string_view use args::BorrowedText and those taking std::string use
// args::Text; keys follow the parameters in order.
void add_group_commands(CommandTable& table) {
  table.sync("list_groups", list_groups, key<args::BorrowedText>("sectionId"));
  table.sync("create_group", create_group, key<args::BorrowedText>("sectionId"), key<args::BorrowedText>("name"));
  table.sync("update_group", update_group, key<args::GroupRecord>("group"));
  table.sync("delete_group", delete_group, key<args::BorrowedText>("groupId"));
  table.sync("duplicate_group", duplicate_group, key<args::Text>("groupId"));
  // documentIds is read as args::Texts into the Ids vector.
  table.sync("create_supply_from_documents", create_supply_from_documents, key<args::Texts>("documentIds"),
             key<args::Text>("name"));
  table.sync("reorder_documents_in_group", reorder_documents_in_group, key<args::Text>("groupId"),
             key<args::Texts>("orderedDocumentIds"));
  table.sync("copy_documents_to_supply", copy_documents_to_supply, key<args::Texts>("documentIds"),
             key<args::Text>("targetGroupId"));
  table.sync("create_new_supply_from_documents", create_new_supply_from_documents, key<args::Texts>("documentIds"),
             key<args::Text>("sectionId"), key<args::Text>("name"), key<args::Text>("mode"));
  table.sync("move_documents_to_supply", move_documents_to_supply, key<args::Texts>("documentIds"),
             key<args::Text>("groupId"));
  // pageNum is read as a required int32; targetDocumentId and targetGroupId are read with
  // args::OptText into std::optional.
  table.sync("move_saved_page", move_saved_page, key<args::Text>("sourceDocumentId"), key<args::I32>("pageNum"),
             key<args::OptText>("targetDocumentId"), key<args::OptText>("targetGroupId"));
  table.sync("split_documents_to_supplies", split_documents_to_supplies, key<args::Texts>("documentIds"));
  table.sync("merge_incoming_material_supplies", merge_incoming_material_supplies, key<args::Text>("sourceGroupId"),
             key<args::Text>("targetGroupId"));
  // confirm_incoming_supply goes through with_folder, so it needs a project root as well as an
  // open database.
  table.sync("confirm_incoming_supply", confirm_incoming_supply, key<args::Text>("groupId"));
}

}  // namespace app
