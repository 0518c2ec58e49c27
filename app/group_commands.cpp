// Groups and supplies of the open project: listing, creating, editing, deleting and confirming.
// The store does the work; a body holds the database over its store call and exports after it.
#include "app/command_table.hpp"
#include "app/state.hpp"
#include "app/store_call.hpp"
#include "app/stored_files.hpp"
#include "core/db/document_delete.hpp"
#include "core/db/documents.hpp"
#include "core/db/groups.hpp"
#include "core/db/supply_confirmation.hpp"
#include "core/records/catalogue_json.hpp"

namespace app {

namespace {

Reply list_groups(CallContext& ctx, std::string_view section_id) {
  return store_call(ctx.state, Export::Never, [&](db::ProjectDatabase& database) {
    return written(db::list_groups_with_counts(database.conn(), std::string(section_id)), records::groups_to_json);
  });
}

// An existing group of that name is answered instead of a second one.
Reply create_group(CallContext& ctx, std::string_view section_id, std::string_view name) {
  bool looked_up = false;
  std::optional<Reply> result;
  {
    auto lock = ctx.state.db.lock();
    if (!lock) return common::fail(lock.error());
    std::optional<db::ProjectDatabase>& slot = **lock;
    if (!slot) return common::fail(std::string(kDbNotInitialized));
    const std::string section(section_id), group_name(name);
    auto existing = db::find_group_by_name(slot->conn(), section, group_name);
    if (!existing) return common::fail(existing.error());
    looked_up = true;
    if (*existing)
      result = records::group_to_json(**existing);
    else
      result = written(db::insert_group(slot->conn(), section, group_name), records::group_to_json);
  }
  if (looked_up) ctx.state.spawn_project_export();
  return std::move(*result);
}

Reply update_group(CallContext& ctx, records::Group group) {
  return store_call(ctx.state, Export::AfterStoreCall, [&](db::ProjectDatabase& database) {
    return null_or_error(db::update_group_record(database.conn(), group));
  });
}

// Not atomic as a whole: each document's files go before its row, one document after another, and
// a failure leaves what was done before it.
Reply delete_group(CallContext& ctx, std::string_view group_id) {
  auto root = copy_project_root(ctx.state);
  if (!root) return common::fail(root.error());
  return store_call(ctx.state, Export::OnSuccess, [&](db::ProjectDatabase& database) -> Reply {
    const std::string id(group_id);
    auto documents = db::list_group_documents(database.conn(), id);
    if (!documents) return common::fail(documents.error());
    for (const auto& doc : *documents) {
      if (auto removed = remove_document_files(database.conn(), *root, doc.id); !removed)
        return common::fail(removed.error());
      if (auto deleted = db::delete_document_record(database.conn(), doc.id); !deleted)
        return common::fail(deleted.error());
    }
    return null_or_error(db::delete_group_record(database.conn(), id));
  });
}

Reply confirm_incoming_supply(CallContext& ctx, std::string group_id) {
  auto root = copy_project_root(ctx.state);
  if (!root) return common::fail(root.error());
  return store_call(ctx.state, Export::AfterStoreCall, [&](db::ProjectDatabase& database) {
    return written(db::confirm_supply(database.conn(), std::filesystem::path(*root), group_id),
                   records::group_to_json);
  });
}

}  // namespace

void add_group_commands(CommandTable& table) {
  table.sync("list_groups", list_groups, key<args::BorrowedText>("sectionId"));
  table.sync("create_group", create_group, key<args::BorrowedText>("sectionId"), key<args::BorrowedText>("name"));
  table.sync("update_group", update_group, key<args::GroupRecord>("group"));
  table.sync("delete_group", delete_group, key<args::BorrowedText>("groupId"));
  table.sync("confirm_incoming_supply", confirm_incoming_supply, key<args::Text>("groupId"));
}

}  // namespace app
