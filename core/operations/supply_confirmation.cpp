#include "core/operations/supply_confirmation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <unordered_map>

#include "common/clock.hpp"
#include "common/fs.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"
#include "core/catalogue/holding_groups.hpp"
#include "core/operations/file_transaction.hpp"
#include "core/operations/group_folders.hpp"
#include "core/operations/supply_folders.hpp"
#include "core/project/containment.hpp"
#include "core/project/folder_listing.hpp"
#include "core/project/project_paths.hpp"

namespace operations {

using common::fail;
using common::Result;
using common::Status;
using std::filesystem::path;

namespace {

// Every page file of the group's documents that has to move into `folder`, planned before
// anything moves. A PDF shared by several page rows moves once; a missing file stays put.
Result<std::vector<project::PageMove>> plan_moves(common::sql::Connection& conn, const path& root,
                                                  const std::string& group_id, const path& folder) {
  // Only the pages: a document's row is not what moves.
  auto pages = catalogue::list_pages_of_group(conn, group_id);
  if (!pages) return fail(pages.error());
  auto folder_stored = project::to_project_relative_path(root, folder);
  if (!folder_stored) return fail(folder_stored.error());
  std::vector<project::PageMove> plan;
  // Grown a move at a time, thousands of moves would be copied again at every growth.
  plan.reserve(pages->size());
  project::FreeTargets targets(folder);
  project::FolderListing sources;
  project::StoredPlaces places(root, folder);
  // Each source's first move in the plan, so a file shared by many rows is looked up at once.
  std::unordered_map<std::string, size_t> first_move;
  first_move.reserve(pages->size());
  {
    for (const auto& page : *pages) {
      project::StoredPlaces::Place source = places.place_of(page.stored_path);
      if (source.in_target) continue;
      if (auto earlier = first_move.find(source.file); earlier != first_move.end()) {
        const project::PageMove& first = plan[earlier->second];
        plan.push_back({page.id, first.source, first.target, first.stored_path, true});
        continue;
      }
      if (!sources.is_file(*source.folder, source.name)) continue;
      const std::string name = targets.take_name(page.filename);
      auto stored = project::stored_path_of_name(*folder_stored, name);
      if (!stored) return fail(stored.error());
      first_move.emplace(source.file, plan.size());
      plan.push_back(
          {page.id, std::move(source.file), project::file_path_text(folder.native(), name), std::move(*stored)});
    }
  }
  return plan;
}

}  // namespace

// `keep_failed_folder`: whether the folder made for a confirmation that then fails stays (empty,
// its name used up) or goes again.
Result<records::Group> confirm_supply_once(common::sql::Connection& conn, const path& root, const std::string& group_id,
                                           bool keep_failed_folder) {
  // Outlives the transaction: the moves done are undone from it.
  std::vector<project::PageMove> plan;
  FileTransaction files(root);
  // Planned, moved and written under one write lock: another program cannot pick the same folder
  // name or change the group in between.
  return files.run(conn, [&]() -> Result<records::Group> {
    auto found = catalogue::get_group(conn, group_id);
    if (!found) return fail(found.error());
    if (!*found) return fail(fmt::format("Group not found: {}", group_id));
    records::Group group = std::move(**found);
    if (!group.is_incoming) return fail(std::string(kSupplyAlreadyConfirmed));

    auto name = next_supply_folder_name(conn, root, group.section_id);
    if (!name) return fail(name.error());
    const std::string folder_path = fmt::format("{}/{}", project::section_folder_name(group.section_id), *name);
    const path folder = root / project::section_folder_name(group.section_id) / *name;
    // A received project's section folder may be a link: the folder would be made in another's.
    if (auto inside = files.check_folder(folder); !inside) return fail(inside.error());
    if (auto made = common::fs::current().create_dirs(folder); !made)
      return fail(fmt::format("Create supply folder error: {}", made.error()));
    // The folder is new (the name was free) and empty again once the moves are undone.
    if (!keep_failed_folder) files.made_folder(folder);

    auto planned = plan_moves(conn, root, group.id, folder);
    if (!planned) return fail(planned.error());
    plan = std::move(*planned);
    // Files a link leads in from outside the project (a linked incoming folder) are not taken: the
    // refusal leaves the supply as it was, its new folder gone again.
    if (auto inside = files.check_moves(plan); !inside) {
      if (keep_failed_folder) (void)common::fs::current().remove_dir(folder);
      return fail(inside.error());
    }

    group.is_incoming = false;
    group.folder_path = folder_path;
    if (auto written = files.move_beside(plan, [&] { return commit_supply_confirmation(conn, plan, group); }); !written)
      return fail(written.error());
    return group;
  });
}

Result<records::Group> confirm_supply(common::sql::Connection& conn, const path& root, const std::string& group_id) {
  return confirm_supply_once(conn, root, group_id, true);
}

Status commit_supply_confirmation(common::sql::Connection& conn, const std::vector<project::PageMove>& plan,
                                  records::Group& group) {
  std::vector<catalogue::PageStoredPath> paths;
  paths.reserve(plan.size());
  for (const auto& move : plan) paths.push_back({move.page_id, move.stored_path});
  if (auto r = catalogue::update_page_stored_paths(conn, paths); !r) return r;
  group.updated_at = common::utc_now_text();
  return catalogue::update_group_record(conn, group);
}

int64_t confirm_all_incoming_supplies(common::sql::Connection& conn, const path& root, std::ostream& diagnostics) {
  std::vector<records::Group> incoming;
  {
    auto st = common::sql::Statement::prepare(
        conn, "SELECT id, section_id, name FROM groups WHERE is_incoming = 1 ORDER BY created_at, id");
    if (!st) {
      diagnostics << "confirm_all_incoming_supplies: list error: " << st.error() << '\n' << std::flush;
      return 0;
    }
    for (;;) {
      auto row = st->step();
      if (!row || !*row) break;
      if (auto g = catalogue::read_incoming_group_row(*st)) incoming.push_back(std::move(*g));
    }
  }

  int64_t count = 0;
  for (const auto& group : incoming) {
    if (catalogue::is_holding_group_name(group.name)) continue;
    auto docs = catalogue::list_group_documents(conn, group.id);
    if (!docs) {
      diagnostics << fmt::format("confirm_all_incoming_supplies: docs {}: {}\n", group.id, docs.error()) << std::flush;
      continue;
    }
    if (docs->empty()) continue;
    // Every start tries a failing supply again: its folder must not be left behind each time.
    if (auto confirmed = confirm_supply_once(conn, root, group.id, false)) ++count;
    else
      diagnostics << fmt::format("confirm_all_incoming_supplies {}: {}\n", group.id, confirmed.error()) << std::flush;
  }
  return count;
}

int64_t confirm_all_incoming_supplies(common::sql::Connection& conn, const path& root) {
  return confirm_all_incoming_supplies(conn, root, std::cerr);
}

}  // namespace operations
