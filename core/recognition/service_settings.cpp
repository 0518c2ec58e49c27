#include "core/recognition/service_settings.hpp"

#include <cstdlib>

#include "common/text.hpp"

namespace recognition {

namespace {
void replace_from_env(const char* name, std::string& value) {
  const char* text = std::getenv(name);
  if (text && *text && common::is_valid_utf8(text)) value = text;
}
}  // namespace

ServiceSettings settings_from_environment() {
  ServiceSettings settings;
  replace_from_env("QUOBEL_VERSION_CHECK_URL", settings.version_check_url);
  replace_from_env("QUOBEL_DOWNLOAD_URL", settings.download_url);
  replace_from_env("QUOBEL_PURCHASE_URL", settings.default_purchase_url);
  return settings;
}

std::string gateway_base_url(const ServiceSettings& settings) {
  const char* text = std::getenv("SCAN_GATEWAY_URL");
  if (text && common::is_valid_utf8(text)) return text;
  return settings.default_base_url;
}

}  // namespace recognition
