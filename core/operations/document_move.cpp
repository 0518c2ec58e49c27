#include "core/operations/document_move.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "common/clock.hpp"
#include "common/fs.hpp"
#include "common/json_writer.hpp"
#include "core/catalogue/document_pages.hpp"
#include "core/catalogue/document_store.hpp"
#include "core/catalogue/documents.hpp"
#include "core/catalogue/groups.hpp"
#include "core/operations/documents_into_group.hpp"
#include "core/operations/file_transaction.hpp"
#include "core/operations/group_folders.hpp"
#include "core/project/containment.hpp"
#include "core/project/folder_listing.hpp"
#include "core/project/project_paths.hpp"

namespace operations {

using common::fail;
using common::Result;
using common::Status;
using std::filesystem::path;

namespace {

// Plans where every page file of the documents goes; touches nothing.
Result<std::vector<DocumentMove>> plan_document_moves(common::sql::Connection& conn, const path& root,
                                                      const std::vector<catalogue::DocumentGroupOf>& docs,
                                                      const records::Group& target, const path& folder,
                                                      int32_t first_sort_order) {
  std::vector<DocumentMove> plans;
  plans.reserve(docs.size());
  project::FreeTargets targets(folder);
  // The stored path text of every page planned so far, with where its plan is (document, page):
  // rows naming one file share it.
  std::unordered_map<std::string, std::pair<size_t, size_t>> planned;
  int64_t k = 0;
  std::vector<std::string> moving;
  if (!target.is_incoming)
    for (const auto& doc : docs)
      if (!doc.group_id || *doc.group_id != target.id) moving.push_back(doc.id);
  auto pages_of = catalogue::list_pages_of_documents(conn, moving);
  if (!pages_of) return fail(pages_of.error());
  auto folder_stored = project::to_project_relative_path(root, folder);
  if (!folder_stored) return fail(folder_stored.error());
  project::FolderListing sources;
  project::StoredPlaces places(root, folder);
  size_t next_pages = 0;
  for (const auto& doc : docs) {
    if (doc.group_id && *doc.group_id == target.id) continue;
    if (first_sort_order + k > std::numeric_limits<int32_t>::max()) return fail("Document position out of range");
    DocumentMove plan{doc.id, static_cast<int32_t>(first_sort_order + k), {}};
    ++k;
    if (!target.is_incoming) {
      auto& pages = (*pages_of)[next_pages++];
      plan.pages.reserve(pages.size());
      for (auto& page : pages) {
        auto earlier = planned.find(page.stored_path);
        if (earlier != planned.end()) {
          // The file was found for the first row naming it.
          const auto [document, at] = earlier->second;
          project::PageMove move = (document == plans.size() ? plan : plans[document]).pages[at];
          move.page_id = page.id;
          move.repeat = true;
          plan.pages.push_back(std::move(move));
          continue;
        }
        project::StoredPlaces::Place source = places.place_of(page.stored_path);
        if (!sources.exists(*source.folder, source.name))
          return fail(fmt::format("File not found: {}", page.stored_path));
        project::PageMove move;
        if (source.in_target) {
          move = {page.id, source.file, source.file, page.stored_path};
        } else {
          const std::string name = targets.take_name(page.filename);
          auto stored = project::stored_path_of_name(*folder_stored, name);
          if (!stored) return fail(stored.error());
          move = {page.id, std::move(source.file), project::file_path_text(folder.native(), name), std::move(*stored)};
        }
        planned.emplace(std::move(page.stored_path), std::make_pair(plans.size(), plan.pages.size()));
        plan.pages.push_back(std::move(move));
      }
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

}  // namespace

Status move_documents_into_group(common::sql::Connection& conn, const path& root, const std::vector<std::string>& ids,
                                 const std::string& target_group_id) {
  return move_documents_into_group(
      conn, root, [&]() -> Result<std::vector<std::string>> { return ids; }, target_group_id);
}

Status move_documents_into_group(common::sql::Connection& conn, const path& root,
                                 const std::function<Result<std::vector<std::string>>()>& choose,
                                 const std::string& target_group_id) {
  // Outlive the transaction: the moves done are undone from them.
  std::vector<DocumentMove> plans;
  std::vector<project::PageMove> renames;
  std::optional<DocumentsIntoGroup> prepared;
  FileTransaction files(root);
  // Planned, moved and written under one write lock, so the plan still holds when the rows go in.
  return files.run(conn, [&]() -> Status {
    auto ids = choose();
    if (!ids) return fail(ids.error());
    auto into = prepare_documents_into_group(conn, root, *ids, target_group_id, ChosenRows::Groups);
    if (!into) return fail(into.error());
    prepared = std::move(*into);
    // Undone last: the folder holds the moved files until they are back.
    files.on_roll_back([&] { remove_made_folder(*prepared); });

    auto planned = plan_document_moves(conn, root, prepared->groups, prepared->target, prepared->folder,
                                       prepared->first_sort_order);
    if (!planned) return fail(planned.error());
    plans = std::move(*planned);

    size_t pages = 0;
    for (const auto& plan : plans) pages += plan.pages.size();
    renames.reserve(pages);
    for (const auto& plan : plans)
      for (const auto& page : plan.pages)
        if (!page.repeat && page.target != page.source) renames.push_back(page);
    return files.move_beside(renames, [&] { return commit_document_moves(conn, plans, prepared->target.id); });
  });
}

Status commit_document_moves(common::sql::Connection& conn, const std::vector<DocumentMove>& moves,
                             const std::string& target_group_id) {
  if (moves.empty()) return {};
  const std::string now = common::utc_now_text();
  // One statement for all the documents, handed each one's place as one JSON object: a statement
  // run once per document pays its start and end again for every row. A document chosen twice
  // takes its last place, as rows written in order would. The places go in the order given, as
  // the rows mostly lie: SQLite's table of the rows to change then grows at its end, where
  // growing at its start (the list written backwards) splits and rebalances its pages over and over.
  std::unordered_map<std::string_view, size_t> last;
  last.reserve(moves.size());
  for (size_t i = 0; i < moves.size(); ++i) last.insert_or_assign(moves[i].document_id, i);
  std::string places = "{";
  for (size_t i = 0; i < moves.size(); ++i) {
    if (last.find(moves[i].document_id)->second != i) continue;
    if (places.size() > 1) places += ',';
    common::append_json_string(places, moves[i].document_id);
    places += ':';
    places += std::to_string(moves[i].sort_order);
  }
  places += '}';
  if (auto r = common::sql::execute(conn,
                                    "UPDATE documents SET group_id = ?1, sort_order = j.value, updated_at = ?2 "
                                    "FROM json_each(?3) AS j WHERE documents.id = j.key",
                                    target_group_id, now, places);
      !r)
    return r;
  std::vector<catalogue::PageStoredPath> paths;
  size_t pages = 0;
  for (const auto& move : moves) pages += move.pages.size();
  paths.reserve(pages);
  for (const auto& move : moves)
    for (const auto& page : move.pages) paths.push_back({page.page_id, page.stored_path});
  return catalogue::update_page_stored_paths(conn, paths);
}

}  // namespace operations
