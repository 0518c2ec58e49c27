// The commands that open and maintain the project as a whole, and answer questions about the
// program's surroundings.
#include <filesystem>
#include <iostream>
#include <system_error>

#include <fmt/format.h>

#include "app/command_table.hpp"
#include "app/state.hpp"
#include "common/fs.hpp"
#include "common/io_error.hpp"
#include "core/catalogue/database_opening.hpp"
#include "core/catalogue/migrations.hpp"
#include "core/operations/file_intent.hpp"
#include "core/operations/supply_confirmation.hpp"
#include "core/project/project_paths.hpp"
#include "core/smart/batch_preparation.hpp"

namespace app {

namespace {

Reply get_app_dir(CallContext&) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return common::fail(common::io_error_text(ec));
  if (!exe.has_relative_path()) return common::fail("No parent dir");
  return json_text(common::fs::path_text(exe.parent_path()));
}

Reply init_project(CallContext& ctx, std::string_view root_path) {
  AppState& state = ctx.state;
  const std::filesystem::path root{std::string(root_path)};
  if (common::fs::exists(root) && !common::fs::is_dir(root))
    return common::fail(fmt::format("Project path is not a folder: {}", root_path));
  // Judged before anything is made or opened: a received project's catalogue reached through a
  // link would be another project's, migrated and written by this open.
  if (auto placed = project::check_catalogue_place(root); !placed) return common::fail(placed.error());
  if (auto made = project::ensure_project_folders(root); !made) return common::fail(made.error());

  // The new database is opened and migrated while the previous project stays open, so a project
  // that cannot be opened leaves everything as it was. Another program's operation that holds the
  // write lock is waited for, holding none of the state's locks meanwhile.
  auto opened = catalogue::open_migrated_project_database(common::fs::path_text(project::database_file_path(root)),
                                                          state.open_wait);
  if (!opened) return common::fail(opened.error());

  int64_t confirmed = 0;
  {
    auto lock = state.db.lock();
    if (!lock) return common::fail(lock.error());
    std::optional<catalogue::ProjectDatabase>& slot = **lock;
    slot.reset();  // the previous project's connection closes with its checkpoint first
    slot.emplace(std::move(*opened));
    // Operations a killed program left part way are settled before anything reads the catalogue.
    const int settled = operations::settle_file_intents(slot->conn(), root, std::cerr);
    if (settled != 0) std::cerr << fmt::format("init_project: settled interrupted file operations: {}\n", settled);
    // A smart-import preparation killed before its commit leaves copies that no batch names, a
    // discard killed after its commit copies of a batch that is no longer listed.
    const int leftovers = smart::remove_unrecorded_batch_folders(slot->conn(), root, std::cerr);
    if (leftovers != 0)
      std::cerr << fmt::format("init_project: removed unrecorded smart-import folders: {}\n", leftovers);
    confirmed = operations::confirm_all_incoming_supplies(slot->conn(), root);
  }
  if (confirmed != 0) std::cerr << fmt::format("init_project: auto-confirmed incoming supplies: {}\n", confirmed);

  {
    auto lock = state.project_root.lock();
    if (!lock) return common::fail(lock.error());
    **lock = std::string(root_path);
  }
  state.spawn_project_export();
  return json_text(root_path);
}

Reply refresh_database(CallContext& ctx) {
  auto root = copy_project_root(ctx.state);
  if (!root) return common::fail(root.error());
  auto refreshed = with_db(ctx.state, [&](catalogue::ProjectDatabase& database) -> common::Status {
    if (auto made = project::ensure_project_folders(*root); !made) return made;
    return catalogue::run_migrations(database.conn());
  });
  if (!refreshed) return common::fail(refreshed.error());
  ctx.state.spawn_project_export();
  return json_null();
}

Reply path_is_directory(CallContext&, std::string_view path) {
  return json_bool(common::fs::is_dir(std::filesystem::path(std::string(path))));
}

// A file the import dialog was given may have gone since it was chosen: the dialog asks when the
// file is added, not only when the import starts.
Reply path_is_file(CallContext&, std::string_view path) {
  return json_bool(common::fs::is_file(std::filesystem::path(std::string(path))));
}

Reply load_settings(CallContext& ctx) {
  auto lock = ctx.state.app_settings.lock();
  if (!lock) return common::fail(lock.error());
  return std::string("{}");
}

Reply save_setting(CallContext&, std::string_view key, std::string_view /*value*/) {
  return common::fail(fmt::format("Unknown setting: {}", key));
}

}  // namespace

void add_project_commands(CommandTable& table) {
  table.sync("get_app_dir", get_app_dir);
  table.sync("init_project", init_project, key<args::PathText>("rootPath"));
  table.sync("refresh_database", refresh_database);
  table.sync("path_is_directory", path_is_directory, key<args::PathText>("path"));
  table.sync("path_is_file", path_is_file, key<args::PathText>("path"));
  table.sync("load_settings", load_settings);
  table.sync("save_setting", save_setting, key<args::BorrowedText>("key"), key<args::BorrowedText>("value"));
}

}  // namespace app
