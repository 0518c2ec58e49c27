// Importing files from anywhere on disk into a section, with "batch-progress" events along the way.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/command_table.hpp"
#include "app/state.hpp"
#include "common/command/deferred_events.hpp"
#include "core/operations/document_import.hpp"
#include "core/records/catalogue_json.hpp"

namespace app {

namespace {

// Raised while the import holds the database, so sent once it is released; nobody listening
// changes nothing about the import.
void emit_batch_progress(common::command::DeferredEvents& events, uint64_t current, uint64_t total,
                         std::string_view status) {
  // Keys in alphabetical order, as every event payload.
  events.add("batch-progress",
             fmt::format("{{\"current\":{},\"status\":{},\"total\":{}}}", current, json_text(status), total));
}

Reply import_files(CallContext& ctx, std::string section_id, std::vector<std::string> file_paths,
                   records::UploadIntent intent) {
  if (file_paths.empty()) return std::string("[]");
  auto root = copy_project_root(ctx.state);
  if (!root) return common::fail(root.error());

  std::vector<records::Document> imported;
  common::command::DeferredEvents progress(ctx.emit);  // ends after the lock below
  {
    auto lock = ctx.state.db.lock();
    if (!lock) return common::fail(lock.error());
    std::optional<catalogue::ProjectDatabase>& slot = **lock;
    if (!slot) return common::fail(std::string(kDbNotInitialized));
    auto done = operations::import_files(slot->conn(), std::filesystem::path(*root), section_id, file_paths, intent,
                                         [&](uint64_t current, uint64_t total, std::string_view status) {
                                           emit_batch_progress(progress, current, total, status);
                                         });
    if (!done) return common::fail(done.error());
    imported = std::move(*done);
  }
  progress.send();
  ctx.state.spawn_project_export();
  return records::documents_to_json(imported);
}

}  // namespace

void add_import_commands(CommandTable& table) {
  table.sync("import_files", import_files, key<args::Text>("sectionId"), key<args::PathTexts>("filePaths"),
             key<args::Intent>("intent"));
}

}  // namespace app
