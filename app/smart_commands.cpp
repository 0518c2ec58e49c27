// Smart import: preparing a batch from picked files, reading it back, recognising it, composing
// and editing its drafts, and filing it into the catalogue or discarding it. Each body holds the
// database over its store call; only a successful confirmation starts the export. The
// recognition run takes its locks only between requests, so a pause answers at once.
#include <filesystem>

#include "app/command_table.hpp"
#include "app/smart_run_state.hpp"
#include "app/state.hpp"
#include "app/store_call.hpp"
#include "app/workplace.hpp"
#include "core/records/smart_import_json.hpp"
#include "core/smart/batch_confirmation.hpp"
#include "core/smart/batch_discard.hpp"
#include "core/smart/batch_guard.hpp"
#include "core/smart/batch_preparation.hpp"
#include "core/smart/document_drafts.hpp"
#include "core/smart/draft_editing.hpp"
#include "core/smart/run/batch_run.hpp"
#include "core/smart/run/progress_event.hpp"
#include "core/smart/smart_recognition_store.hpp"
#include "core/smart/smart_store.hpp"
#include "core/smart/supply_drafts.hpp"
#include "platform/http/curl_client.hpp"
#include "platform/secrets/secret_stores.hpp"

namespace app {

namespace {

using common::sql::Connection;
namespace fs = std::filesystem;

// Every command that answers with a batch's composition goes through this, so they all write it
// the same way and pass a store error through unchanged.
Reply composition(const common::Result<records::SmartBatchComposition>& result) {
  return written(result, records::smart_batch_composition_to_json);
}

// The folder first, then the store call under `db`.
template <class F>
Reply with_folder(CallContext& ctx, Export rule, F&& body) {
  // With no project open this answers "Project not initialized" before `db` is ever asked for; the
  // root's lock is already released when store_call takes `db`.
  auto root = copy_project_root(ctx.state);
  if (!root) return common::fail(root.error());
  // `folder` is captured by reference in the lambda below; it lives until store_call returns, so
  // `body` may use it for the whole store call.
  const fs::path folder(*root);
  return store_call(ctx.state, rule,
                    [&](catalogue::ProjectDatabase& database) { return body(database.conn(), folder); });
}

// For bodies that need only the connection; Export::Never is fixed here, so none of these commands
// ever starts an export.
template <class F>
Reply with_conn(CallContext& ctx, F&& body) {
  return store_call(ctx.state, Export::Never,
                    [&](catalogue::ProjectDatabase& database) { return body(database.conn()); });
}

// Preparation needs the folder as well as the connection, yet starts no export whatever it
// returns.
Reply prepare_smart_batch(CallContext& ctx, std::string section_id, std::vector<std::string> file_paths) {
  return with_folder(ctx, Export::Never, [&](Connection& conn, const fs::path& root) {
    return written(smart::create_batch_from_files(conn, root, section_id, file_paths), records::smart_batch_to_json);
  });
}

// The store result is an optional, written by its own writer, so a batch that cannot be found is
// not by that alone turned into an error here.
Reply get_smart_batch(CallContext& ctx, std::string batch_id) {
  return with_conn(ctx, [&](Connection& conn) {
    return written(smart::get_batch(conn, batch_id), records::optional_smart_batch_to_json);
  });
}

// Only active batches are listed.
Reply list_smart_batches(CallContext& ctx) {
  return with_conn(
      ctx, [&](Connection& conn) { return written(smart::list_active_batches(conn), records::smart_batches_to_json); });
}

// A read only: the composition is loaded and written, with nothing composed.
Reply get_smart_batch_composition(CallContext& ctx, std::string batch_id) {
  return with_conn(ctx, [&](Connection& conn) { return composition(smart::load_batch_composition(conn, batch_id)); });
}

// The candidates are written by their own writer, not through `composition`.
Reply get_smart_batch_candidates(CallContext& ctx, std::string batch_id) {
  return with_conn(ctx, [&](Connection& conn) {
    return written(smart::list_batch_candidates(conn, batch_id), records::smart_page_candidates_to_json);
  });
}

// The finished-batch check and the save run inside one hold of `db`, so no other command can
// finish the batch between the check and the write.
Reply update_smart_candidate_recognition(CallContext& ctx, std::string candidate_id,
                                         records::PageRecognition recognition) {
  return with_conn(ctx, [&](Connection& conn) -> Reply {
    if (auto open = smart::refuse_finished_batch_of_candidate(conn, candidate_id); !open)
      return common::fail(open.error());
    // A successful save answers null rather than the updated candidate.
    return null_or_error(smart::save_candidate_recognition(conn, candidate_id, recognition));
  });
}

// The same guard as for candidates, judged through the draft's batch, again in the same hold of
// `db` as the update.
Reply update_smart_document_draft(CallContext& ctx, std::string draft_id, records::PageRecognition recognition) {
  return with_conn(ctx, [&](Connection& conn) -> Reply {
    if (auto open = smart::refuse_finished_batch_of_draft(conn, draft_id); !open) return common::fail(open.error());
    return null_or_error(smart::update_document_draft_metadata(conn, draft_id, recognition));
  });
}

// Document drafts are composed before supply drafts; if the second step fails, its error is
// answered and nothing here undoes the first.
Reply compose_smart_batch(CallContext& ctx, std::string batch_id) {
  return with_conn(ctx, [&](Connection& conn) -> Reply {
    if (auto drafts = smart::compose_document_drafts(conn, batch_id); !drafts) return common::fail(drafts.error());
    if (auto supplies = smart::compose_supply_drafts(conn, batch_id); !supplies) return common::fail(supplies.error());
    // The composition is read back in the same hold of `db`, so it shows both steps just done.
    return composition(smart::load_batch_composition(conn, batch_id));
  });
}

// The single-supply and separate-supply variants get the composition straight from their compose
// call, with no second read.
Reply compose_smart_batch_as_single_supply(CallContext& ctx, std::string batch_id) {
  return with_conn(ctx, [&](Connection& conn) { return composition(smart::compose_single_supply(conn, batch_id)); });
}

Reply compose_smart_batch_as_separate_supplies(CallContext& ctx, std::string batch_id) {
  return with_conn(ctx,
                   [&](Connection& conn) { return composition(smart::compose_separate_supplies(conn, batch_id)); });
}

// `target_draft_id` may be absent; it is passed on as an empty optional and the store call decides
// what that means.
Reply move_smart_pages_to_document_draft(CallContext& ctx, std::string batch_id, std::vector<std::string> candidate_ids,
                                         std::optional<std::string> target_draft_id) {
  return with_conn(ctx, [&](Connection& conn) {
    return composition(smart::move_pages_to_document_draft(conn, batch_id, candidate_ids, target_draft_id));
  });
}

// The reply is the batch's composition after the draft is removed.
Reply remove_smart_document_draft(CallContext& ctx, std::string batch_id, std::string draft_id) {
  return with_conn(
      ctx, [&](Connection& conn) { return composition(smart::remove_document_draft(conn, batch_id, draft_id)); });
}

// Export::OnSuccess: the export starts only if the reply is a success, and only after `db` has
// been released.
Reply confirm_smart_batch(CallContext& ctx, std::string batch_id) {
  return with_folder(ctx, Export::OnSuccess, [&](Connection& conn, const fs::path& root) {
    return composition(smart::confirm_batch(conn, root, batch_id));
  });
}

// Filing into an existing group follows the same rule as confirm_smart_batch: folder, then `db`,
// then an export on success.
Reply confirm_smart_batch_into_group(CallContext& ctx, std::string batch_id, std::string target_group_id) {
  return with_folder(ctx, Export::OnSuccess, [&](Connection& conn, const fs::path& root) {
    return composition(smart::confirm_batch_into_group(conn, root, batch_id, target_group_id));
  });
}

// Discarding needs the folder, yet starts no export and answers null on success.
Reply discard_smart_batch(CallContext& ctx, std::string batch_id) {
  return with_folder(ctx, Export::Never, [&](Connection& conn, const fs::path& root) {
    return null_or_error(smart::discard_batch(conn, root, batch_id));
  });
}

// No store_call here: the run is given an AppRunState and takes the root, `db` and the pause slot
// itself through it, one short stretch at a time.
Reply recognize_smart_batch(CallContext& ctx, std::string batch_id) {
  const recognition::ServiceSettings settings = recognition::settings_from_environment();
  auto secrets = platform::secrets::secret_store_from_environment();
  // `emit` refers to the context's function and the lambda captures it by reference, so progress
  // events are valid only while this call runs, which covers the whole run.
  const auto& emit = ctx.emit;
  smart::run::RunServices services{
      platform::http::http_client(),
      *secrets,
      settings,
      [] { return workplace_codes().read(); },
      program_sleeper(),
      [&emit](const std::string& payload) { emit(std::string(smart::run::kProgressEvent), payload); }};
  // `state` borrows ctx.state; it and `services` are locals, so they outlive the run, which
  // returns before this function does.
  AppRunState state(ctx.state);
  return written(smart::run::run_smart_batch_recognition(services, state, batch_id),
                 records::smart_batch_recognition_result_to_json);
}

// Registered sync and touching only the pause slot, never `db`, so it answers even while a run of
// the same batch is going on.
Reply pause_smart_batch(CallContext& ctx, std::string batch_id) {
  return null_or_error(request_pause(ctx.state, std::move(batch_id)));
}

}  // namespace

// Every command here is sync except recognize_smart_batch; pause_smart_batch must stay sync to be
// answered while that run goes on.
void add_smart_commands(CommandTable& table) {
  table.sync("prepare_smart_batch", prepare_smart_batch, key<args::Text>("sectionId"),
             key<args::PathTexts>("filePaths"));
  table.sync("get_smart_batch", get_smart_batch, key<args::Text>("batchId"));
  table.sync("list_smart_batches", list_smart_batches);
  table.sync("get_smart_batch_composition", get_smart_batch_composition, key<args::Text>("batchId"));
  table.sync("get_smart_batch_candidates", get_smart_batch_candidates, key<args::Text>("batchId"));
  table.sync("update_smart_candidate_recognition", update_smart_candidate_recognition, key<args::Text>("candidateId"),
             key<args::RecognitionRecord>("recognition"));
  table.sync("update_smart_document_draft", update_smart_document_draft, key<args::Text>("draftId"),
             key<args::RecognitionRecord>("recognition"));
  table.sync("compose_smart_batch", compose_smart_batch, key<args::Text>("batchId"));
  table.sync("compose_smart_batch_as_single_supply", compose_smart_batch_as_single_supply, key<args::Text>("batchId"));
  table.sync("compose_smart_batch_as_separate_supplies", compose_smart_batch_as_separate_supplies,
             key<args::Text>("batchId"));
  table.sync("move_smart_pages_to_document_draft", move_smart_pages_to_document_draft, key<args::Text>("batchId"),
             key<args::Texts>("candidateIds"), key<args::OptText>("targetDraftId"));
  table.sync("confirm_smart_batch", confirm_smart_batch, key<args::Text>("batchId"));
  table.sync("confirm_smart_batch_into_group", confirm_smart_batch_into_group, key<args::Text>("batchId"),
             key<args::Text>("targetGroupId"));
  table.sync("remove_smart_document_draft", remove_smart_document_draft, key<args::Text>("batchId"),
             key<args::Text>("documentDraftId"));
  table.sync("discard_smart_batch", discard_smart_batch, key<args::Text>("batchId"));
  table.async("recognize_smart_batch", recognize_smart_batch, key<args::Text>("batchId"));
  table.sync("pause_smart_batch", pause_smart_batch, key<args::Text>("batchId"));
}

}  // namespace app
