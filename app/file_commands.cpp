// The files behind the catalogue: a preview of any stored file, and showing a file or its folder
// with the desktop's own programs.
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/command_table.hpp"
#include "app/state.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"
#include "core/operations/page_locator.hpp"
#include "core/project/file_kinds.hpp"
#include "core/project/project_paths.hpp"
#include "platform/opener/opener.hpp"

namespace app {

namespace {

namespace fs = std::filesystem;

Reply read_file_preview(CallContext& ctx, std::string_view path) {
  auto root = copy_project_root(ctx.state);
  if (!root) return common::fail(root.error());
  return project::read_file_as_json_data_url(project::resolve_stored_path(fs::path(*root), path));
}

bool can_examine(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

// The path resolved against the project; when nothing is there, a page file that was moved inside
// the project is looked up by name and the rows that still name its old place are repaired.
common::Result<fs::path> resolve_with_lookup(AppState& state, std::string_view path) {
  auto root = copy_project_root(state);
  if (!root) return common::fail(root.error());
  fs::path resolved = project::resolve_stored_path(fs::path(*root), path);
  if (can_examine(resolved)) return resolved;

  auto lock = state.db.lock();
  if (!lock) return common::fail(lock.error());
  std::optional<catalogue::ProjectDatabase>& slot = **lock;
  if (slot) {
    auto found = operations::locate_page_file(slot->conn(), fs::path(*root), std::string(path));
    if (found && *found) resolved = project::resolve_stored_path(fs::path(*root), **found);
  }
  return resolved;
}

fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

Reply show_in_folder(CallContext& ctx, std::string_view path) {
  if (common::is_blank_unicode(path)) return common::fail("Path is empty");
  auto resolved = resolve_with_lookup(ctx.state, path);
  if (!resolved) return common::fail(resolved.error());
  const std::string shown = common::fs::path_text(*resolved);
  if (!can_examine(*resolved))
    return common::fail(fmt::format("Файл не найден на диске: {}. Возможно, он был перемещён или удалён.", shown));

  fs::path folder = *resolved;
  if (!common::fs::is_dir(*resolved)) {
    if (!resolved->has_relative_path()) return common::fail(fmt::format("File has no parent directory: {}", shown));
    folder = resolved->parent_path();
    if (folder.empty()) folder = ".";  // a bare file name lies in the working folder
  }
  if (auto opened = platform::opener::open_with_desktop(common::fs::path_text(canonical_or_same(folder))); !opened)
    return common::fail(opened.error());
  return json_null();
}

Reply open_document_file(CallContext& ctx, std::string_view path) {
  if (common::is_blank_unicode(path)) return common::fail("Path is empty");
  auto resolved = resolve_with_lookup(ctx.state, path);
  if (!resolved) return common::fail(resolved.error());
  if (!common::fs::is_file(*resolved))
    return common::fail(fmt::format("File not found: {}", common::fs::path_text(*resolved)));
  if (auto opened = platform::opener::open_with_desktop(common::fs::path_text(canonical_or_same(*resolved))); !opened)
    return common::fail(opened.error());
  return json_null();
}

}  // namespace

void add_file_commands(CommandTable& table) {
  table.sync("read_file_preview", read_file_preview, key<args::PathText>("path"));
  table.sync("show_in_folder", show_in_folder, key<args::PathText>("path"));
  table.sync("open_document_file", open_document_file, key<args::PathText>("path"));
}

}  // namespace app
