/*
 * Writes the "smart-progress" JSON payload and the run's final status line. Keys are written by
 * hand in ascending byte order, so the order of the field calls is what keeps that order; the
 * candidate object is written once per page and spliced in raw.
 */
#include "core/smart/run/progress_event.hpp"

#include <fmt/format.h>

#include "common/json_writer.hpp"
#include "core/records/json_value_text.hpp"
#include "core/records/recognition_json.hpp"

#include <nlohmann/json.hpp>

namespace smart::run {

// Keys follow byte order: id, is_pdf, source_file_index, source_file_name, source_page_num,
// stored_path; a new key must be placed by that order.
std::string candidate_object_json(const records::SmartPageCandidate& candidate) {
  common::JsonWriter out;
  out.begin_object();
  out.field("id", candidate.id);
  out.field("is_pdf", candidate.is_pdf);
  out.field("source_file_index", candidate.source_file_index);
  out.field("source_file_name", candidate.source_file_name);
  out.field("source_page_num", candidate.source_page_num);
  out.field("stored_path", candidate.stored_path);
  out.end_object();
  return out.take();
}

std::string recognition_object_json(const records::PageRecognition& recognition) {
  return records::json_value_text(records::page_recognition_to_value(recognition));
}

std::string progress_payload(const ProgressEvent& event) {
  common::JsonWriter out;
  out.begin_object();
  out.field("batch_id", event.batch_id);
  // Unset optional keys are left out entirely; the candidate text goes in as already written JSON,
  // not as a quoted string.
  if (event.candidate) out.key("candidate").raw(*event.candidate);
  out.field("current", event.current);
  if (event.index) out.field("index", *event.index);
  if (event.phase) out.field("phase", *event.phase);
  if (event.recognition) out.key("recognition").raw(recognition_object_json(*event.recognition));
  out.field("status", event.status);
  out.field("total", event.total);
  out.end_object();
  return out.take();
}

std::optional<std::string> stopped_status_text(const std::optional<std::string>& stop_reason, uint64_t recognized,
                                               uint64_t total) {
  if (!stop_reason) return std::nullopt;
  // Recognized, total and the reason fill the three placeholders of kStatusStopped in that order.
  return fmt::format(fmt::runtime(kStatusStopped), recognized, total, *stop_reason);
}

std::string final_status_text(const std::optional<std::string>& stopped) {
  // Without a stop text the run ends with the literal "complete".
  return stopped ? *stopped : std::string(kStatusComplete);
}

}  // namespace smart::run
