#pragma once
// One page of the run brought to a stored recognition: an already recognised page is only
// reported; otherwise the pause is honoured, the page is sent as one "page_image" request, a
// rate limit is waited out and retried under the same key, and the recognition is stored.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "core/recognition/proxy_request.hpp"
#include "core/records/recognition.hpp"
#include "core/records/smart_import.hpp"
#include "core/smart/run/run_context.hpp"

namespace smart::run {

inline constexpr std::string_view kPausedByUser = "Разбор приостановлен пользователем";
inline constexpr std::string_view kPauseMarker = "приостановлен";
inline constexpr std::string_view kBadPageReply =
    "Распознавание не завершено: сервис вернул некорректные реквизиты страницы.";
inline constexpr uint32_t kRetryWaitSeconds = 55;
inline constexpr uint32_t kMostRetries = 3;

// A failure text is a pause exactly when it holds the marker.
bool is_pause_error(std::string_view text);
// True once a pause is asked for `batch_id` (a state that cannot be read counts as none); given to
// the exchanges of the run so that a pause ends the one in flight.
common::http::CancelCheck pause_check(RunState& state, std::string batch_id);
// A stored recognition counts unless it is absent, blank or "null" (blanks around allowed).
bool has_stored_recognition(const records::SmartPageCandidate& candidate);
// The stored recognition, or the empty one when the text does not read.
records::PageRecognition stored_recognition(const records::SmartPageCandidate& candidate);
// A failed attempt that the service's rate limit caused (exact, case-sensitive markers).
bool is_rate_limit_error(std::string_view text);
// The page's service metadata as the recognition shown and stored, its warnings in Russian.
records::PageRecognition recognition_from_metadata(const records::PageMetadata& metadata);

// A page's request made ready before its turn: the page file read as a data URL, its fingerprint,
// key and body. The run makes the next page's in the wait for the reply to the page before it; a
// file that cannot be read keeps its error for the page's own turn.
struct PreparedPage {
  std::string candidate_id;
  std::string stored_path;
  common::Result<recognition::RequestBody> body = common::fail(std::string());
};
PreparedPage prepare_batch_page(const std::string& project_root, const std::string& section_id,
                                const records::SmartPageCandidate& candidate);

struct PageStep {
  const std::string& project_root;
  const records::SmartBatch& batch;  // its id and section
  uint64_t index = 0;                // position in the run's candidate list
  uint64_t total = 0;
  const records::SmartPageCandidate& candidate;
  // Made ahead; used when it is this candidate's, else the page is made at its turn.
  PreparedPage* prepared = nullptr;
  // Given to each attempt of this page's request, to run in the wait for its reply (see
  // common::http::Request::once_sent); not for a page that sends none.
  const std::function<void()>* while_out = nullptr;
};

// `throttle` is the run's: read before the first request, set at every rate-limit retry.
common::Status recognize_batch_page(const RunServices& services, RunState& state, const PageStep& step,
                                    std::optional<uint32_t>& throttle);

// Emits one payload; a failing listener changes nothing for the run.
void emit_progress(const RunServices& services, const std::string& payload) noexcept;

}  // namespace smart::run
