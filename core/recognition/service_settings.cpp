/*
 * Fills ServiceSettings from built-in values and environment variables. Each variable replaces its
 * field only when its text passes the check for that field's type. The gateway address is read
 * separately, on every call.
 */
#include "core/recognition/service_settings.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "common/text.hpp"

namespace recognition {

namespace {
void replace_from_env(const char* name, std::string& value) {
  const char* text = std::getenv(name);
  // An unset, empty or invalid UTF-8 value leaves the built-in address.
  if (text && *text && common::is_valid_utf8(text)) value = text;
}

void replace_from_env(const char* name, std::chrono::milliseconds& value) {
  const char* text = std::getenv(name);
  if (!text) return;
  const std::string_view s(text);
  long long ms = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), ms);
  // The whole text must be a positive decimal number. "90000" gives 90 seconds, while "90s", "
  // 90", "0" and "-5" leave the default.
  if (ec == std::errc() && end == s.data() + s.size() && ms > 0) value = std::chrono::milliseconds(ms);
}
}  // namespace

ServiceSettings settings_from_environment() {
  ServiceSettings settings;
  replace_from_env("QUOBEL_VERSION_CHECK_URL", settings.version_check_url);
  replace_from_env("QUOBEL_DOWNLOAD_URL", settings.download_url);
  replace_from_env("QUOBEL_PURCHASE_URL", settings.default_purchase_url);
  replace_from_env("QUOBEL_PROXY_TIMEOUT_MS", settings.proxy_total_timeout);
  return settings;
}

std::string gateway_base_url(const ServiceSettings& settings) {
  const char* text = std::getenv("SCAN_GATEWAY_URL");
  // Unlike replace_from_env, this accepts and returns an empty value.
  if (text && common::is_valid_utf8(text)) return text;
  return settings.default_base_url;
}

}  // namespace recognition
