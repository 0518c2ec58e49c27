/*
 * Runs one page of a smart batch through recognition. Pages that already hold a stored recognition
 * are only reported; otherwise a pause is honoured, the request body made ahead is used when it
 * matches the page, and the body is posted to the recognition proxy, with retries on rate limits.
 * A successful reply's metadata becomes a PageRecognition with localised warnings, is saved on the
 * candidate and reported as a progress event. The throttle is passed by reference: once a
 * rate-limit retry sets it, every later page of the run that sends a request waits that long
 * first.
 */
#include "core/smart/run/page_step.hpp"

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "core/catalogue/relaxed_sync.hpp"
#include "core/project/file_kinds.hpp"
#include "core/recognition/auth_token.hpp"
#include "core/recognition/document_recognition.hpp"
#include "core/recognition/proxy_exchange.hpp"
#include "core/recognition/proxy_request.hpp"
#include "core/recognition/reply_records.hpp"
#include "core/records/page_recognition_text.hpp"
#include "core/records/recognition_json.hpp"
#include "core/smart/run/progress_event.hpp"
#include "core/smart/run/warning_texts.hpp"
#include "core/smart/smart_recognition_store.hpp"

namespace smart::run {

namespace {

// A proxy error counts as a rate limit when its text holds either the code or this localised
// message.
constexpr std::string_view kRateLimitCode = "rate_limited";
constexpr std::string_view kRateLimitText = "Слишком много запросов";

// Fills the pattern's two placeholders, e.g. index i + 1 and the run's total.
std::string status(std::string_view pattern, uint64_t a, uint64_t b) {
  return fmt::format(fmt::runtime(pattern), a, b);
}

}  // namespace

// Any text that embeds kPauseMarker counts as a pause, wherever the marker appears.
bool is_pause_error(std::string_view text) { return text.find(kPauseMarker) != std::string_view::npos; }

// The check holds the state by reference and must not outlive it; a failed read of the pause flag
// counts as no pause.
common::http::CancelCheck pause_check(RunState& state, std::string batch_id) {
  return [&state, id = std::move(batch_id)] {
    auto paused = state.pause_requested(id);
    return paused && *paused;
  };
}

// The JSON is trimmed first, so a text of only spaces or " null " counts as not recognised.
bool has_stored_recognition(const records::SmartPageCandidate& candidate) {
  if (!candidate.recognition_json) return false;
  const std::string trimmed = common::trim_unicode(*candidate.recognition_json);
  return !trimmed.empty() && trimmed != "null";
}

// Unreadable JSON gives an empty PageRecognition instead of an error, so reporting a page never
// fails on it.
records::PageRecognition stored_recognition(const records::SmartPageCandidate& candidate) {
  auto read = records::page_recognition_from_json(candidate.recognition_json.value_or(""));
  return read ? std::move(*read) : records::PageRecognition{};
}

bool is_rate_limit_error(std::string_view text) {
  return text.find(kRateLimitCode) != std::string_view::npos || text.find(kRateLimitText) != std::string_view::npos;
}

// Keeps the metadata fields and replaces the warnings with their localised texts.
records::PageRecognition recognition_from_metadata(const records::PageMetadata& m) {
  records::PageRecognition r = m;
  r.warnings = localize_warnings(m.warnings);
  return r;
}

// Progress is best effort: a missing emitter, or one that throws, leaves the run going.
void emit_progress(const RunServices& services, const std::string& payload) noexcept {
  if (!services.emit) return;
  try {
    services.emit(payload);
  } catch (...) {
  }
}

// Relative stored paths are resolved under the project root. A file that can't be read is kept as
// the body's error, so the failure appears when the page is sent rather than when it is prepared
// ahead. The request key is derived from the candidate id and a fingerprint of the section and the
// image data.
PreparedPage prepare_batch_page(const std::string& project_root, const std::string& section_id,
                                const records::SmartPageCandidate& candidate) {
  PreparedPage page{candidate.id, candidate.stored_path};
  std::filesystem::path path(candidate.stored_path);
  if (!path.is_absolute()) path = std::filesystem::path(project_root) / path;
  auto data_url = project::read_file_as_data_url(path);
  if (!data_url) {
    page.body = common::fail(data_url.error());
    return page;
  }
  const uint64_t h = recognition::request_fingerprint(section_id, *data_url);
  std::string key = recognition::candidate_request_key(candidate.id, h);
  page.body = recognition::RequestBody(
      recognition::page_image_request(section_id, std::move(*data_url), std::move(key), std::nullopt));
  return page;
}

common::Status recognize_batch_page(const RunServices& services, RunState& state, const PageStep& step,
                                    std::optional<uint32_t>& throttle) {
  const std::string candidate = candidate_object_json(step.candidate);
  const uint64_t i = step.index;
  auto send = [&](std::string_view phase, uint64_t current, std::string text,
                  const records::PageRecognition* recognition = nullptr) {
    ProgressEvent e{step.batch.id, phase, i, current, step.total, std::move(text), &candidate, recognition};
    emit_progress(services, progress_payload(e));
  };

  // Already recognised pages are reported as done at i + 1 and send nothing.
  if (has_stored_recognition(step.candidate)) {
    const records::PageRecognition stored = stored_recognition(step.candidate);
    send(kPhaseRecognized, i + 1, status(kStatusAlready, i + 1, step.total), &stored);
    return {};
  }

  auto paused = state.pause_requested(step.batch.id);
  if (!paused) return common::fail(paused.error());
  if (*paused) return common::fail(std::string(kPausedByUser));

  send(kPhaseRecognizing, i, status(kStatusRecognizing, i + 1, step.total));

  // A body made ahead is used only for this very candidate and file; otherwise it is dropped and
  // the page is prepared now.
  const bool made_ahead = step.prepared && step.prepared->candidate_id == step.candidate.id &&
                          step.prepared->stored_path == step.candidate.stored_path;
  PreparedPage page = made_ahead ? std::move(*step.prepared)
                                 : prepare_batch_page(step.project_root, step.batch.section_id, step.candidate);
  if (!page.body) return common::fail(page.body.error());
  recognition::RequestBody& body = *page.body;

  // The token is checked before any throttle wait, so a missing token fails without sleeping.
  if (!recognition::load_auth_token(services.secrets)) return common::fail(std::string(recognition::kTokenNeeded));

  if (throttle) {
    send(kPhaseWaiting, i, fmt::format(fmt::runtime(kStatusThrottle), *throttle));
    services.sleep(std::chrono::seconds(*throttle));
  }

  // A pause asked while the request is out ends the exchange at once: a reply that trickles
  // would otherwise hold the pause until the exchange's own limits run out.
  const common::http::CancelCheck pause_asked = pause_check(state, step.batch.id);
  uint32_t retries = 0;
  common::Result<recognition::ProxySuccessResponse> reply = common::fail(std::string());
  for (;;) {
    // Each attempt reads the token and the workplace code anew.
    auto token = recognition::load_auth_token(services.secrets);
    if (!token) return common::fail(token.error());
    const std::optional<std::string> code = services.workplace_code ? services.workplace_code() : std::nullopt;
    reply = recognition::post_proxy_body(services.client, services.settings, *token, body.key(),
                                         body.with_workplace_code(code), pause_asked,
                                         step.while_out ? *step.while_out : std::function<void()>());
    if (reply) break;
    // Any failure while a pause is asked is reported as the pause, whatever its error text.
    if (pause_asked()) return common::fail(std::string(kPausedByUser));
    // Only rate-limit errors are retried, at most kMostRetries times. Each retry also sets the
    // run's throttle to kRetryWaitSeconds, so later pages wait before they send.
    if (!is_rate_limit_error(reply.error()) || retries >= kMostRetries) return common::fail(reply.error());
    ++retries;
    throttle = kRetryWaitSeconds;
    send(kPhaseWaiting, i, fmt::format(fmt::runtime(kStatusRetry), kRetryWaitSeconds, retries, kMostRetries));
    services.sleep(std::chrono::seconds(kRetryWaitSeconds));
  }

  const recognition::LlmResponse& llm = reply->llm_response;
  std::optional<records::PageMetadata> metadata;
  if (llm.metadata) {
    if (auto value = recognition::metadata_value(*llm.metadata))
      if (auto read = records::page_metadata_from_value(*value)) metadata = std::move(*read);
  }
  // Missing or unreadable metadata fails with the service's own error text, or with kBadPageReply
  // when the service gave none.
  if (!metadata) return common::fail(llm.error.value_or(std::string(kBadPageReply)));

  const records::PageRecognition recognition = recognition_from_metadata(*metadata);
  auto stored = state.with_db([&](common::sql::Connection& conn) {
    // Not flushed to the disk on its own: a recognition lost with the last moments before a power
    // cut is asked again under the same request key, which the service answers as before.
    catalogue::RelaxedSync relaxed(conn);
    return smart::save_candidate_recognition(conn, step.candidate.id, recognition);
  });
  if (!stored) return common::fail(stored.error());

  send(kPhaseRecognized, i + 1, status(kStatusRecognized, i + 1, step.total), &recognition);
  return {};
}

}  // namespace smart::run
