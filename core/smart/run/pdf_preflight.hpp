#pragma once
// A multi-page PDF is looked at as a whole before its pages: in the materials and protocols
// sections a file of at most 10 MiB is shown to the service, which tells whether it is one
// document (every page then gets a recognition prepared from that answer, no page request) or a
// packet of documents (split and recognised page by page). Any other multi-page PDF is split.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "core/records/recognition.hpp"
#include "core/records/smart_import.hpp"
#include "core/smart/run/run_context.hpp"

namespace smart::run {

inline constexpr int64_t kPreflightMaxBytes = 10485760;
inline constexpr double kPacketConfidence = 0.75;
inline constexpr std::string_view kSingleDocument = "single_document";
inline constexpr std::string_view kPacket = "multi_document_packet";
inline constexpr std::string_view kNotFinished = "Распознавание не завершено: ";
inline constexpr std::string_view kBadPreflight =
    "Распознавание не завершено: сервис вернул некорректный результат анализа PDF.";

using Group = std::span<const records::SmartPageCandidate>;

// At least two candidates, all PDFs, all pointing at the same stored file.
bool candidates_from_one_pdf(Group group);
// The above, in a preflight section, with a recorded size of at most 10 MiB.
bool pdf_preflight_applies(std::string_view section_id, Group group);

struct NormalizedPreflight {
  std::string classification;  // kSingleDocument or kPacket
  std::optional<double> confidence;
  int32_t page_count = 1;
  std::optional<records::DocumentPreflightMetadata> metadata;  // never for a packet
  std::vector<std::string> warnings;
  std::vector<std::string> reason_codes;
  bool uncertain = false;  // a packet answer too unsure to split on, kept as one document
};

common::Result<NormalizedPreflight> normalize_preflight_response(
    const std::optional<records::DocumentPreflightResponse>& reply);

// A page recognition prepared from the preflight: "title" with the document's fields, or
// "continuation" without them; both with the reply's confidence and the given warnings.
records::PageRecognition page_metadata_from_preflight(const std::optional<records::DocumentPreflightMetadata>& metadata,
                                                      std::string_view page_role, std::optional<double> confidence,
                                                      const std::vector<std::string>& warnings);

// The preflight request for the group's file, sent once. Failures of the exchange come as
// "Распознавание не завершено: " and the text; a file that cannot be read as its own text. A
// reply without a readable analysis answers none. `cancelled` can end the exchange early.
common::Result<std::optional<records::DocumentPreflightResponse>> request_pdf_preflight(
    const RunServices& services, const std::string& project_root, const records::SmartBatch& batch, Group group,
    const common::http::CancelCheck& cancelled = {});

}  // namespace smart::run
