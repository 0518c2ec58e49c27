#pragma once
// The body of every recognition request, its key and the fingerprint the key is built from.
// Shared by the recognition of a saved document and the batch run of the smart import.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace recognition {

inline constexpr std::string_view kInputPageImage = "page_image";
inline constexpr std::string_view kInputPdfPreflight = "document_pdf_preflight";

struct ProxyRequest {
  uint8_t protocol_version = 2;
  std::optional<std::string> input_kind;
  std::optional<std::string> image_b64;  // "page_image": the page file as a data URL
  std::optional<std::string> file_b64;   // "document_pdf_preflight": the whole PDF as a data URL
  std::string section_id;
  std::optional<std::string> model;              // always written, null when absent
  std::optional<std::string> client_request_id;  // always written; the callers always set it
  std::string client_version;
  std::optional<std::string> file_name;
  std::optional<uint32_t> source_page_count;
  std::optional<std::string> workplace_code;
};

// Compact JSON, keys in protocol order; fields sent "only when present" are left out when absent,
// `model` and `client_request_id` are written as null.
std::string serialize_proxy_request(const ProxyRequest& request);
// The same text, built around the request's one large field (the data URL) in that field's own
// buffer when it needs no escaping, so a file of megabytes is not held twice. The field is taken.
std::string serialize_proxy_request(ProxyRequest&& request);

// FNV-1a 64 over the section id, a 0xFF byte, the payload and a 0xFF byte.
uint64_t request_fingerprint(std::string_view section_id, std::string_view payload);
// Exactly 16 lower-case hexadecimal digits.
std::string fingerprint_hex(uint64_t h);

// The three request keys (also sent as the Idempotency-Key header). `position` is 1-based and
// written with at least two digits.
std::string document_page_request_key(std::string_view document_id, uint32_t position, uint64_t h);
std::string candidate_request_key(std::string_view candidate_id, uint64_t h);
std::string preflight_request_key(std::string_view first_candidate_id, uint64_t h);

// A request's body serialized once without a workplace code, for attempts that each read the code
// anew: the code is the body's last member, so each attempt rewrites only the body's tail, and a
// body of megabytes is neither copied nor scanned again.
class RequestBody {
 public:
  RequestBody() = default;
  // `request.workplace_code` is ignored; the data URL becomes the body's buffer (see
  // serialize_proxy_request).
  explicit RequestBody(ProxyRequest&& request);
  const std::string& key() const { return key_; }
  // The body of the request with `code` as its workplace code: the same text
  // serialize_proxy_request writes for it.
  std::string& with_workplace_code(const std::optional<std::string>& code);

 private:
  std::string key_;
  std::string text_;
  std::size_t frame_ = 0;  // the text without the workplace code, closing brace left out
};

// A "page_image" request for one page: key from the section and the data URL, the program's version.
ProxyRequest page_image_request(std::string section_id, std::string data_url, std::string request_key,
                                std::optional<std::string> workplace_code);

}  // namespace recognition
