/*
 * Builds the JSON body of a proxy request and the idempotency keys sent with it.
 * serialize_proxy_request writes members in a fixed order that ends with workplace_code.
 * RequestBody relies on that order: it serializes once without the code and appends the code
 * before each send. The rvalue overload and RequestBody build the body inside the large base64
 * payload's own buffer.
 */
#include "core/recognition/proxy_request.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "common/json_writer.hpp"
#include "core/recognition/service_settings.hpp"

namespace recognition {

std::string serialize_proxy_request(const ProxyRequest& r) {
  // Built in one buffer sized up front: the payload is megabytes and must not be copied again
  // while the buffer grows.
  auto size_of = [](const std::optional<std::string>& text) { return text ? text->size() + 32 : 0; };
  std::string out;
  // The 32 bytes per present field cover its key and punctuation; values that need escapes can
  // still outgrow the reservation.
  out.reserve(256 + size_of(r.input_kind) + size_of(r.image_b64) + size_of(r.file_b64) + r.section_id.size() +
              size_of(r.model) + size_of(r.client_request_id) + r.client_version.size() + size_of(r.file_name) +
              size_of(r.workplace_code));
  auto member = [&](std::string_view key) {
    // protocol_version is always written first, so it opens the object and every later member
    // takes a comma.
    out += out.empty() ? "{" : ",";
    common::append_json_string(out, key);
    out += ':';
  };
  auto text = [&](std::string_view key, const std::string& value) {
    member(key);
    common::append_json_string(out, value);
  };
  auto present = [&](std::string_view key, const std::optional<std::string>& value) {
    if (value) text(key, *value);
  };
  // model and client_request_id are written as null when absent; other optional fields are left
  // out.
  auto nullable = [&](std::string_view key, const std::optional<std::string>& value) {
    if (value) {
      text(key, *value);
    } else {
      member(key);
      out += "null";
    }
  };
  member("protocol_version");
  out += std::to_string(static_cast<unsigned>(r.protocol_version));
  present("input_kind", r.input_kind);
  present("image_b64", r.image_b64);
  present("file_b64", r.file_b64);
  text("section_id", r.section_id);
  nullable("model", r.model);
  nullable("client_request_id", r.client_request_id);
  text("client_version", r.client_version);
  present("file_name", r.file_name);
  if (r.source_page_count) {
    member("source_page_count");
    out += std::to_string(*r.source_page_count);
  }
  present("workplace_code", r.workplace_code);
  out += '}';
  return out;
}

std::string serialize_proxy_request(ProxyRequest&& r) {
  std::optional<std::string>* large = nullptr;
  if (r.file_b64 && !r.image_b64) large = &r.file_b64;
  if (r.image_b64 && !r.file_b64) large = &r.image_b64;
  // The buffer reuse applies only when exactly one payload field is set and it needs no escaping;
  // otherwise the plain serialization runs.
  if (!large || !common::needs_no_json_escape(**large)) return serialize_proxy_request(std::as_const(r));

  std::string payload = std::move(**large);
  **large = std::string();
  // The field was set to an empty string, so the frame holds ,"image_b64":"" and cut lands just
  // after its opening quote.
  const std::string frame = serialize_proxy_request(std::as_const(r));
  const std::string key = large == &r.file_b64 ? ",\"file_b64\":\"" : ",\"image_b64\":\"";
  const std::size_t cut = frame.find(key) + key.size();  // the key is there: the field was set
  // The frame's head goes before the payload, and its tail, starting with the closing quote, goes
  // after it.
  payload.insert(0, frame, 0, cut);
  payload.append(frame, cut, std::string::npos);
  large->reset();
  return payload;
}

uint64_t request_fingerprint(std::string_view section_id, std::string_view payload) {
  constexpr uint64_t kPrime = 0x100000001b3ULL;
  uint64_t h = 0xcbf29ce484222325ULL;
  auto fold = [&](unsigned char byte) { h = (h ^ byte) * kPrime; };
  for (unsigned char c : section_id) fold(c);
  // 64-bit FNV-1a over both texts; the 0xFF byte marks the boundary, so ("ab","c") and ("a","bc")
  // hash differently.
  fold(0xFF);
  for (unsigned char c : payload) fold(c);
  fold(0xFF);
  return h;
}

std::string fingerprint_hex(uint64_t h) { return fmt::format("{:016x}", h); }

std::string document_page_request_key(std::string_view document_id, uint32_t position, uint64_t h) {
  // The position is padded to two digits, so page 3 of document D gives "doc-D-p03-" followed by
  // 16 hex digits.
  return fmt::format("doc-{}-p{:02}-{}", document_id, position, fingerprint_hex(h));
}

std::string candidate_request_key(std::string_view candidate_id, uint64_t h) {
  return fmt::format("candidate-{}-{}", candidate_id, fingerprint_hex(h));
}

std::string preflight_request_key(std::string_view first_candidate_id, uint64_t h) {
  return fmt::format("pdf-preflight-{}-{}", first_candidate_id, fingerprint_hex(h));
}

RequestBody::RequestBody(ProxyRequest&& request) {
  // The code is dropped so the text ends with the closing brace that frame_ indexes;
  // with_workplace_code adds the code for each send.
  request.workplace_code.reset();
  key_ = request.client_request_id.value_or("");
  text_ = serialize_proxy_request(std::move(request));
  frame_ = text_.size() - 1;
}

std::string& RequestBody::with_workplace_code(const std::optional<std::string>& code) {
  // Cutting back to frame_ removes any code added by an earlier call, so the same body can be sent
  // with a different code.
  text_.resize(frame_);
  if (code) {
    text_ += ",\"workplace_code\":";
    common::append_json_string(text_, *code);
  }
  text_ += '}';
  return text_;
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
