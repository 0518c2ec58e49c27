/*
 * Checks header values for control characters and builds a failure's short English text from its
 * kind, URL and detail.
 */
#include "common/http_client.hpp"

namespace common::http {

bool is_safe_header_value(std::string_view value) {
  // Read as unsigned, so bytes of 0x80 and above (UTF-8) pass instead of turning negative; a tab
  // is refused, and an empty value passes.
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

std::string describe_failure(FailureKind kind, std::string_view url, std::string_view detail) {
  std::string text;
  switch (kind) {
    case FailureKind::Builder: text = "builder error"; break;
    case FailureKind::Send: text = "error sending request"; break;
    case FailureKind::Timeout: text = "operation timed out"; break;
    case FailureKind::Redirect: text = "error following redirect"; break;
    case FailureKind::Body: text = "request or response body error"; break;
    case FailureKind::TooLarge: text = "response body too large"; break;
    case FailureKind::Cancelled: text = "request cancelled"; break;
  }
  if (!url.empty()) {
    text += " for url (";
    text += url;
    text += ")";
  }
  if (!detail.empty()) {
    text += ": ";
    text += detail;
  }
  return text;
}

}  // namespace common::http
