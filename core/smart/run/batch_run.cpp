#include "core/smart/run/batch_run.hpp"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/smart/batch_guard.hpp"
#include "core/smart/run/page_step.hpp"
#include "core/smart/run/pdf_preflight.hpp"
#include "core/smart/run/progress_event.hpp"
#include "core/smart/run/scan_balance.hpp"
#include "core/smart/run/warning_texts.hpp"
#include "core/smart/smart_recognition_store.hpp"
#include "core/smart/smart_split.hpp"
#include "core/smart/smart_store.hpp"

namespace smart::run {

namespace {

constexpr std::string_view kTitle = "title";
constexpr std::string_view kContinuation = "continuation";

// The state of one run; nothing of it is shared.
struct Run {
  const RunServices& services;
  RunState& state;
  std::string project_root;
  records::SmartBatch batch;
  std::vector<records::SmartPageCandidate> candidates;
  uint64_t total = 0;
  std::optional<uint32_t> throttle;
  uint64_t recognized = 0;
  std::optional<std::string> stop_reason;
  // The next page's request, made in the wait for the reply to the page before it (reading the
  // file, its fingerprint and body cost as much again as a page's exchange with a near service,
  // and the wait is otherwise idle).
  std::optional<PreparedPage> ready;

  void emit(std::optional<std::string_view> phase, std::optional<uint64_t> index, uint64_t current, std::string status,
            const std::string* candidate = nullptr, const records::PageRecognition* recognition = nullptr) {
    ProgressEvent e{batch.id, phase, index, current, total, std::move(status), candidate, recognition};
    emit_progress(services, progress_payload(e));
  }
  void preflight_event(uint64_t start, std::string_view status) {
    emit(kPhasePreflight, start, start, std::string(status));
  }
  void already_recognized(uint64_t index, const records::SmartPageCandidate& c) {
    ++recognized;
    const std::string candidate = candidate_object_json(c);
    const records::PageRecognition stored = stored_recognition(c);
    emit(kPhaseRecognized, index, index + 1, fmt::format(fmt::runtime(kStatusAlready), index + 1, total), &candidate,
         &stored);
  }

  // The page that sends the next request after list[p], as far as it is known now: a later page of
  // the list, else one of the next file when its own candidates go through the page step (not a
  // PDF that is looked at or split first). Pages recognised already send none.
  const records::SmartPageCandidate* next_request(Group list, std::size_t p, std::size_t file_end) const {
    for (std::size_t q = p + 1; q < list.size(); ++q)
      if (!has_stored_recognition(list[q])) return &list[q];
    if (file_end >= candidates.size()) return nullptr;
    std::size_t next_end = file_end + 1;
    while (next_end < candidates.size() &&
           candidates[next_end].source_file_index == candidates[file_end].source_file_index)
      ++next_end;
    const Group next_file(candidates.data() + file_end, next_end - file_end);
    if (candidates_from_one_pdf(next_file)) return nullptr;
    for (const auto& c : next_file)
      if (!has_stored_recognition(c)) return &c;
    return nullptr;
  }

  // The page steps of one file, whose candidates in the run's list end at `file_end`. False when
  // the run stops (the reason is kept) or fails (`failure`).
  bool pages(uint64_t start, std::size_t file_end, Group list, std::optional<std::string>& failure) {
    for (std::size_t p = 0; p < list.size(); ++p) {
      std::optional<PreparedPage> made = std::exchange(ready, std::nullopt);
      const records::SmartPageCandidate* next = next_request(list, p, file_end);
      // Made once, at the first attempt that waits for a reply.
      const std::function<void()> make_next = [&] {
        if (!ready) ready = prepare_batch_page(project_root, batch.section_id, *next);
      };
      PageStep step{
          project_root, batch, start + p, total, list[p], made ? &*made : nullptr, next ? &make_next : nullptr};
      auto done = recognize_batch_page(services, state, step, throttle);
      if (done) {
        ++recognized;
        continue;
      }
      if (is_pause_error(done.error()) || recognized > 0) {
        stop_reason = done.error();
      } else {
        failure = done.error();
      }
      return false;
    }
    return true;
  }

  common::Result<std::vector<records::SmartPageCandidate>> split(int32_t file_index) {
    std::vector<records::SmartPageCandidate> out;
    auto status = state.with_db([&](common::sql::Connection& conn) -> common::Status {
      auto split = smart::split_batch_pdf_pages(conn, project_root, batch.section_id, batch.id, file_index);
      if (!split) return common::fail(split.error());
      out = std::move(*split);
      return {};
    });
    if (!status) return common::fail(status.error());
    return out;
  }

  // Every page of a file the service found to be one document gets a prepared recognition.
  common::Status single_document(uint64_t start, Group group, const NormalizedPreflight& reply) {
    const std::vector<std::string> warnings = localize_warnings(reply.warnings);
    const records::PageRecognition title =
        page_metadata_from_preflight(reply.metadata, kTitle, reply.confidence, warnings);
    const records::PageRecognition continuation =
        page_metadata_from_preflight(std::nullopt, kContinuation, reply.confidence, warnings);
    preflight_event(start, reply.uncertain ? kStatusUncertain : kStatusSingle);
    for (std::size_t p = 0; p < group.size(); ++p) {
      const auto& c = group[p];
      if (has_stored_recognition(c)) {
        already_recognized(start + p, c);
        continue;
      }
      const records::PageRecognition& prepared = p == 0 ? title : continuation;
      auto stored = state.with_db(
          [&](common::sql::Connection& conn) { return smart::save_candidate_recognition(conn, c.id, prepared); });
      if (!stored) return stored;
      ++recognized;
      const std::string candidate = candidate_object_json(c);
      emit(kPhaseRecognized, start + p, start + p + 1, fmt::format(fmt::runtime(kStatusPrepared), start + p + 1, total),
           &candidate, &prepared);
    }
    return {};
  }

  // One source file from `start`. Answers the list its pages go through (empty when the file
  // needs no page step), or a failure of the command (the pause text when a pause ended the
  // preflight).
  common::Result<std::optional<std::vector<records::SmartPageCandidate>>> file_road(uint64_t start, Group group,
                                                                                    uint64_t need) {
    using Pages = std::optional<std::vector<records::SmartPageCandidate>>;
    if (need == 0) {
      for (std::size_t p = 0; p < group.size(); ++p) already_recognized(start + p, group[p]);
      return Pages();
    }
    const int32_t file_index = group.front().source_file_index;
    if (pdf_preflight_applies(batch.section_id, group)) {
      if (auto ok = check_scan_balance(services, 1); !ok) return common::fail(ok.error());
      preflight_event(start, kStatusPreflight);
      const common::http::CancelCheck pause_asked = pause_check(state, batch.id);
      auto answer = request_pdf_preflight(services, project_root, batch, group, pause_asked);
      if (!answer) return common::fail(pause_asked() ? std::string(kPausedByUser) : answer.error());
      auto reply = normalize_preflight_response(*answer);
      if (!reply) return common::fail(reply.error());
      if (total == group.size()) {
        auto kind = state.with_db([&](common::sql::Connection& conn) {
          return smart::save_batch_document_kind(conn, batch.id, reply->classification, reply->confidence,
                                                 reply->reason_codes, reply->page_count);
        });
        if (!kind) return common::fail(kind.error());
      }
      if (reply->classification == kPacket) {
        if (auto ok = check_scan_balance(services, need); !ok) return common::fail(ok.error());
        preflight_event(start, kStatusPacket);
        auto list = split(file_index);
        if (!list) return common::fail(list.error());
        return Pages(std::move(*list));
      }
      if (auto done = single_document(start, group, *reply); !done) return common::fail(done.error());
      return Pages();
    }
    if (candidates_from_one_pdf(group)) {
      preflight_event(start, kStatusBigPdf);
      if (auto ok = check_scan_balance(services, need); !ok) return common::fail(ok.error());
      auto list = split(file_index);
      if (!list) return common::fail(list.error());
      return Pages(std::move(*list));
    }
    if (auto ok = check_scan_balance(services, need); !ok) return common::fail(ok.error());
    return Pages(std::vector<records::SmartPageCandidate>(group.begin(), group.end()));
  }
};

}  // namespace

common::Result<records::SmartBatchRecognitionResult> run_smart_batch_recognition(const RunServices& services,
                                                                                 RunState& state,
                                                                                 const std::string& batch_id) {
  auto root = state.project_root();
  if (!root) return common::fail(root.error());
  Run run{services, state, std::move(*root), {}, {}, 0, std::nullopt, 0, std::nullopt, std::nullopt};

  auto started = state.with_db([&](common::sql::Connection& conn) -> common::Status {
    auto batch = smart::get_batch(conn, batch_id);
    if (!batch) return common::fail(batch.error());
    if (!*batch) return common::fail(std::string(kBatchNotFound) + batch_id);
    // A filed or discarded batch is final: running it again would bring it back as "recognized".
    if (auto open = smart::refuse_finished_batch(**batch); !open) return open;
    if (auto s = smart::set_batch_status(conn, batch_id, "recognizing"); !s) return s;
    // A copy a killed split had no time to delete goes now; failing that, it waits for the filing.
    (void)smart::remove_split_leftovers(conn, run.project_root, (*batch)->section_id, batch_id);
    auto candidates = smart::list_batch_candidates(conn, batch_id);
    if (!candidates) return common::fail(candidates.error());
    run.batch = std::move(**batch);
    run.candidates = std::move(*candidates);
    return {};
  });
  if (!started) return common::fail(started.error());
  run.total = run.candidates.size();

  std::size_t start = 0;
  while (start < run.candidates.size()) {
    auto paused = state.pause_requested(batch_id);
    if (!paused) return common::fail(paused.error());
    if (*paused) {
      run.stop_reason = std::string(kPausedByUser);
      break;
    }
    std::size_t end = start + 1;
    while (end < run.candidates.size() &&
           run.candidates[end].source_file_index == run.candidates[start].source_file_index)
      ++end;
    const Group group(run.candidates.data() + start, end - start);
    uint64_t need = 0;
    for (const auto& c : group)
      if (!has_stored_recognition(c)) ++need;

    auto road = run.file_road(start, group, need);
    if (!road && road.error() == kPausedByUser) {
      run.stop_reason = road.error();
      break;
    }
    if (!road) return common::fail(road.error());
    if (*road) {
      std::optional<std::string> failure;
      if (!run.pages(start, end, **road, failure)) {
        if (failure) return common::fail(*failure);
        break;
      }
    }
    start = end;
  }

  if (auto cleared = state.clear_pause(batch_id); !cleared) return common::fail(cleared.error());
  const bool paused = run.stop_reason && is_pause_error(*run.stop_reason);
  auto finished = state.with_db([&](common::sql::Connection& conn) -> common::Status {
    if (run.stop_reason) return {};
    return smart::set_batch_status(conn, batch_id, "recognized");
  });
  if (!finished) return common::fail(finished.error());

  run.emit(std::nullopt, std::nullopt, run.recognized,
           final_status_text(stopped_status_text(run.stop_reason, run.recognized, run.total)));
  if (run.stop_reason && !paused) return common::fail(*run.stop_reason);
  return records::SmartBatchRecognitionResult{batch_id, paused, run.recognized, run.total};
}

}  // namespace smart::run
