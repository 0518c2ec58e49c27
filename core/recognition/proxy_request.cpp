#include "core/recognition/proxy_request.hpp"

#include <fmt/format.h>

#include "common/json_writer.hpp"
#include "core/recognition/service_settings.hpp"

namespace recognition {

std::string serialize_proxy_request(const ProxyRequest& r) {
  common::JsonWriter out;
  out.begin_object();
  out.field("protocol_version", static_cast<unsigned>(r.protocol_version));
  if (r.input_kind) out.field("input_kind", *r.input_kind);
  if (r.image_b64) out.field("image_b64", *r.image_b64);
  if (r.file_b64) out.field("file_b64", *r.file_b64);
  out.field("section_id", r.section_id);
  out.field("model", r.model);
  out.field("client_request_id", r.client_request_id);
  out.field("client_version", r.client_version);
  if (r.file_name) out.field("file_name", *r.file_name);
  if (r.source_page_count) out.field("source_page_count", *r.source_page_count);
  if (r.workplace_code) out.field("workplace_code", *r.workplace_code);
  out.end_object();
  return out.take();
}

uint64_t request_fingerprint(std::string_view section_id, std::string_view payload) {
  constexpr uint64_t kPrime = 0x100000001b3ULL;
  uint64_t h = 0xcbf29ce484222325ULL;
  auto fold = [&](unsigned char byte) { h = (h ^ byte) * kPrime; };
  for (unsigned char c : section_id) fold(c);
  fold(0xFF);
  for (unsigned char c : payload) fold(c);
  fold(0xFF);
  return h;
}

std::string fingerprint_hex(uint64_t h) { return fmt::format("{:016x}", h); }

std::string document_page_request_key(std::string_view document_id, uint32_t position, uint64_t h) {
  return fmt::format("doc-{}-p{:02}-{}", document_id, position, fingerprint_hex(h));
}

std::string candidate_request_key(std::string_view candidate_id, uint64_t h) {
  return fmt::format("candidate-{}-{}", candidate_id, fingerprint_hex(h));
}

std::string preflight_request_key(std::string_view first_candidate_id, uint64_t h) {
  return fmt::format("pdf-preflight-{}-{}", first_candidate_id, fingerprint_hex(h));
}

ProxyRequest page_image_request(std::string section_id, std::string data_url, std::string request_key,
                                std::optional<std::string> workplace_code) {
  ProxyRequest r;
  r.input_kind = std::string(kInputPageImage);
  r.image_b64 = std::move(data_url);
  r.section_id = std::move(section_id);
  r.client_request_id = std::move(request_key);
  r.client_version = std::string(kProgramVersion);
  r.workplace_code = std::move(workplace_code);
  return r;
}

}  // namespace recognition
