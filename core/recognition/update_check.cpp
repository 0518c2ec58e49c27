/*
 * Runs the version check: one GET with the version timeout, following redirects. A 4xx or 5xx
 * status fails with a text naming the status. Otherwise the body is decoded to UTF-8, trimmed, and
 * compared part by part with kProgramVersion. Decoding takes a byte-order mark first, then the
 * Content-Type charset. Other charsets are converted through ICU, falling back to lossy UTF-8 when
 * ICU cannot open a converter or convert. Text that is not a dotted version gives a result with no
 * latest version and no update.
 */
#include "core/recognition/update_check.hpp"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>

#include <fmt/format.h>

#include "common/text.hpp"

namespace recognition {

namespace {

// The canonical reason phrase of an error status, as the client's text names it.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return {};
  }
}

std::string status_error_text(int status, std::string_view url) {
  // Statuses under 500 are client errors. For example, 404 gives "HTTP status client error (404
  // Not Found) for url (...)", and an unlisted 418 gives "(418)".
  std::string_view kind = status < 500 ? "client" : "server";
  std::string_view reason = reason_phrase(status);
  std::string code = reason.empty() ? std::to_string(status) : fmt::format("{} {}", status, reason);
  return fmt::format("HTTP status {} error ({}) for url ({})", kind, code, url);
}

// The charset parameter of a Content-Type value, unquoted; empty when there is none.
std::string charset_of(std::string_view content_type) {
  std::string lower;
  // Only ASCII letters are lowered, which keeps the length unchanged, so an offset found in the
  // lowered copy also holds in the original text.
  for (char c : content_type) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  auto at = lower.find("charset=");
  if (at == std::string::npos) return {};
  // Skips the eight characters of "charset=". The value runs to the next ';', loses trailing
  // blanks and, when quoted, its quotes. For example, "text/plain; Charset=\"ISO-8859-1\"" gives
  // ISO-8859-1.
  std::string value(content_type.substr(at + 8));
  if (auto end = value.find(';'); end != std::string::npos) value.erase(end);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

std::string convert_to_utf8(std::string_view bytes, const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open(charset.c_str(), &status), ucnv_close);
  if (U_FAILURE(status) || !conv) return common::lossy_utf8(bytes);
  // Undecodable input becomes U+FFFD (the converter's substitution callback).
  std::vector<UChar> units(bytes.size() * 2 + 16);
  status = U_ZERO_ERROR;
  // The buffer holds twice the byte count plus 16 units. A result that does not fit makes ICU
  // report a failure, which falls back to lossy UTF-8.
  int32_t n = ucnv_toUChars(conv.get(), units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return common::lossy_utf8(bytes);
  std::string out;
  int32_t length = 0;
  status = U_ZERO_ERROR;
  // This first call, with no buffer, only measures the UTF-8 length and ends in a buffer-overflow
  // status. The status is reset before the real conversion.
  u_strToUTF8WithSub(nullptr, 0, &length, units.data(), n, 0xFFFD, nullptr, &status);
  out.resize(static_cast<std::size_t>(length));
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), length, &length, units.data(), n, 0xFFFD, nullptr, &status);
  return out;
}

}  // namespace

std::optional<std::vector<uint32_t>> parse_version_parts(std::string_view text) {
  // The text is trimmed first. "1.0.18" gives [1, 0, 18], while "1..2", ".5", "1." and "v1" give
  // none.
  const std::string trimmed = common::trim_unicode(text);
  if (trimmed.empty()) return std::nullopt;
  std::vector<uint32_t> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = trimmed.find('.', start);
    std::string_view piece =
        std::string_view(trimmed).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (piece.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<uint64_t>(c - '0');
      // The check runs after each digit, so the value never overflows. "4294967295" is accepted
      // and "4294967296" is refused.
      if (value > 0xFFFFFFFFULL) return std::nullopt;
    }
    parts.push_back(static_cast<uint32_t>(value));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool is_newer_version(std::string_view current, std::string_view latest) {
  auto a = parse_version_parts(current);
  auto b = parse_version_parts(latest);
  if (!a || !b) return false;
  // Padding with zeros makes "1.0" equal to "1.0.0", so there is no update. Comparing "1.0.18"
  // with "1.1" stops at the second part: 1 > 0 means newer.
  const std::size_t n = std::max(a->size(), b->size());
  a->resize(n, 0);
  b->resize(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    if ((*a)[i] != (*b)[i]) return (*b)[i] > (*a)[i];
  return false;
}

std::string decode_body_text(std::string_view body, std::string_view content_type) {
  // A UTF-8 byte-order mark is dropped and beats any charset in Content-Type, as do the two UTF-16
  // marks below.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") return common::lossy_utf8(body.substr(3));
  if (body.substr(0, 2) == "\xFF\xFE") return convert_to_utf8(body.substr(2), "UTF-16LE");
  if (body.substr(0, 2) == "\xFE\xFF") return convert_to_utf8(body.substr(2), "UTF-16BE");
  std::string charset = charset_of(content_type);
  if (charset.empty()) return common::lossy_utf8(body);
  std::string lower;
  for (char c : charset) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // Both spellings of UTF-8 skip ICU and use the lossy decoder, which also replaces bad bytes with
  // U+FFFD.
  if (lower == "utf-8" || lower == "utf8") return common::lossy_utf8(body);
  return convert_to_utf8(body, charset);
}

common::Result<records::UpdateCheckResult> run_update_check(common::http::Client& client,
                                                            const ServiceSettings& settings) {
  common::http::Request http;
  http.method = "GET";
  http.url = settings.version_check_url;
  http.limits.total = settings.version_timeout;
  http.follow_redirects = true;
  auto outcome = client.exchange(http);
  if (!outcome) return common::fail(outcome.error().description);
  // Only 400 to 599 fail. Any other status that reaches here has its body read as a version.
  if (outcome->status >= 400 && outcome->status <= 599)
    return common::fail(status_error_text(outcome->status, http.url));

  const std::string text = common::trim_unicode(decode_body_text(outcome->body, outcome->content_type));
  records::UpdateCheckResult result;
  result.current_version = std::string(kProgramVersion);
  // latest_version is set only for text that parses, so a page of HTML leaves it empty and
  // update_available false.
  if (parse_version_parts(text)) {
    result.latest_version = text;
    result.update_available = is_newer_version(kProgramVersion, text);
  }
  result.download_url = settings.download_url;
  return result;
}

}  // namespace recognition
