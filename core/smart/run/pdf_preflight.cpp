/*
 * Decides whether pages cut from one PDF are first shown to the service as a whole, sends that one
 * preflight request, and turns its reply into a checked classification and per-page recognitions.
 * The caller checks pdf_preflight_applies, calls request_pdf_preflight, passes the result through
 * normalize_preflight_response, and for a single document builds each page with
 * page_metadata_from_preflight. A reply without a readable analysis is not an error here: it comes
 * back empty, and normalization then rejects it with kBadPreflight.
 */
#include "core/smart/run/pdf_preflight.hpp"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/project/file_kinds.hpp"
#include "core/recognition/auth_token.hpp"
#include "core/recognition/proxy_exchange.hpp"
#include "core/recognition/proxy_request.hpp"
#include "core/recognition/reply_records.hpp"
#include "core/records/catalogue.hpp"
#include "core/records/recognition_json.hpp"

namespace smart::run {

namespace {

// The protocols section's id; the materials section's id comes from the catalogue records.
constexpr std::string_view kProtocols = "2_Протоколы";

// Exchange and token failures get this prefix; a file that cannot be read is reported without it.
std::string not_finished(std::string_view text) { return std::string(kNotFinished) + std::string(text); }

}  // namespace

bool candidates_from_one_pdf(Group group) {
  // A single page or an empty group never needs a whole-file look, and returning here keeps
  // front() below off an empty span.
  if (group.size() < 2) return false;
  for (const auto& c : group)
    if (!c.is_pdf || c.stored_path != group.front().stored_path) return false;
  return true;
}

bool pdf_preflight_applies(std::string_view section_id, Group group) {
  if (!candidates_from_one_pdf(group)) return false;
  if (section_id != records::kMaterialsSection && section_id != kProtocols) return false;
  const auto& size = group.front().file_size;
  // A size that was never recorded turns the preflight off; 10485760 bytes passes, 10485761 does
  // not.
  return size && *size <= kPreflightMaxBytes;
}

common::Result<NormalizedPreflight> normalize_preflight_response(
    const std::optional<records::DocumentPreflightResponse>& reply) {
  const auto bad = [] { return common::fail(std::string(kBadPreflight)); };
  if (!reply) return bad();
  // A page count that is absent, zero or negative makes the whole reply unusable.
  if (!reply->page_count || *reply->page_count < 1) return bad();
  NormalizedPreflight out;
  out.confidence = reply->confidence;
  out.page_count = *reply->page_count;
  out.warnings = reply->warnings;
  out.reason_codes = reply->reason_codes;
  if (reply->classification == kSingleDocument) {
    // A single document without metadata is rejected, since its pages would get no fields.
    if (!reply->metadata) return bad();
    out.classification = std::string(kSingleDocument);
    out.metadata = reply->metadata;
  } else if (reply->classification == kPacket) {
    // A missing confidence, or NaN, is no certainty.
    if (reply->confidence && *reply->confidence >= kPacketConfidence) {
      // Only a confident packet is split; its metadata is left out because each page is then
      // recognised on its own.
      out.classification = std::string(kPacket);
    } else {
      // Example: a packet answer at 0.74 lands here and is kept whole, flagged uncertain, with
      // whatever metadata came along, which may be none.
      out.classification = std::string(kSingleDocument);
      out.uncertain = true;
      out.metadata = reply->metadata;
    }
  } else {
    // Any other classification, an empty one included, counts as a malformed reply.
    return bad();
  }
  return out;
}

records::PageRecognition page_metadata_from_preflight(const std::optional<records::DocumentPreflightMetadata>& metadata,
                                                      std::string_view page_role, std::optional<double> confidence,
                                                      const std::vector<std::string>& warnings) {
  records::PageRecognition r;
  r.page_role = std::string(page_role);
  // Only the exact role "continuation" drops the document fields; any other role copies them when
  // metadata exists.
  const bool continuation = page_role == "continuation";
  if (metadata && !continuation) {
    r.document_type = metadata->document_type;
    r.document_number = metadata->document_number;
    r.document_date_from = metadata->document_date_from;
    r.document_date_to = metadata->document_date_to;
    r.material_name = metadata->material_name;
    r.issuer_organization = metadata->issuer_organization;
    r.manufacturer = metadata->manufacturer;
    r.customer = metadata->customer;
    r.batch_number = metadata->batch_number;
    r.gost_tu = metadata->gost_tu;
    r.sheet_number = metadata->sheet_number;
    r.revision_number = metadata->revision_number;
  }
  r.is_continuation = continuation;
  // A page prepared from the preflight is never marked as an appendix.
  r.is_appendix = false;
  r.confidence = confidence;
  r.warnings = warnings;
  return r;
}

common::Result<std::optional<records::DocumentPreflightResponse>> request_pdf_preflight(
    const RunServices& services, const std::string& project_root, const records::SmartBatch& batch, Group group,
    const common::http::CancelCheck& cancelled) {
  const records::SmartPageCandidate& first = group.front();
  std::filesystem::path path(first.stored_path);
  // A relative stored path is resolved under the project folder.
  if (!path.is_absolute()) path = std::filesystem::path(project_root) / path;
  auto data_url = project::read_file_as_data_url(path);
  if (!data_url) return common::fail(data_url.error());

  const uint64_t h = recognition::request_fingerprint(batch.section_id, *data_url);
  auto token = recognition::load_auth_token(services.secrets);
  if (!token) return common::fail(not_finished(token.error()));

  recognition::ProxyRequest request;
  request.input_kind = std::string(recognition::kInputPdfPreflight);
  request.file_b64 = std::move(*data_url);
  request.section_id = batch.section_id;
  // The key joins the first candidate's id with a fingerprint of the section and file content, so
  // the same file for the same candidate gives the same key.
  request.client_request_id = recognition::preflight_request_key(first.id, h);
  request.client_version = std::string(recognition::kProgramVersion);
  request.file_name = first.source_file_name;
  request.source_page_count = static_cast<uint32_t>(group.size());
  request.workplace_code = services.workplace_code ? services.workplace_code() : std::nullopt;

  // The exchange keeps the client's time limits: a service that never answers ends the run
  // with an error instead of holding it, and the pause behind it, for ever.
  auto reply =
      recognition::post_proxy_request(services.client, services.settings, *token, std::move(request), cancelled);
  if (!reply) return common::fail(not_finished(reply.error()));
  const auto& metadata = reply->llm_response.metadata;
  // Missing metadata, metadata that does not read as a value, and a value that is no preflight
  // analysis all answer an empty success, left for normalization to reject.
  if (!metadata) return std::optional<records::DocumentPreflightResponse>();
  auto value = recognition::metadata_value(*metadata);
  if (!value) return std::optional<records::DocumentPreflightResponse>();
  auto analysis = records::document_preflight_response_from_value(*value);
  if (!analysis) return std::optional<records::DocumentPreflightResponse>();
  return std::optional<records::DocumentPreflightResponse>(std::move(*analysis));
}

}  // namespace smart::run
