#pragma once
// The mock service on 127.0.0.1 with SCAN_GATEWAY_URL pointing at it, the platform's HTTP client,
// a secret store in memory and settings whose time limits are short enough for tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "common/secret_store.hpp"
#include "core/recognition/auth_token.hpp"
#include "core/recognition/service_settings.hpp"
#include "platform/http/curl_client.hpp"
#include "tests/peers/mock_service.hpp"

namespace recognition_test {

// Entries by target name; `fail_with` makes every call answer that code.
class MemorySecretStore final : public common::secrets::SecretStore {
 public:
  tl::expected<std::string, uint32_t> read(std::string_view target) override {
    if (fail_with) return tl::unexpected(*fail_with);
    auto it = entries.find(std::string(target));
    if (it == entries.end()) return tl::unexpected(common::secrets::kNotFound);
    return it->second;
  }
  tl::expected<void, uint32_t> write(std::string_view target, std::string_view blob) override {
    if (fail_with) return tl::unexpected(*fail_with);
    entries[std::string(target)] = std::string(blob);
    return {};
  }
  tl::expected<void, uint32_t> remove(std::string_view target) override {
    if (fail_with) return tl::unexpected(*fail_with);
    if (!entries.erase(std::string(target))) return tl::unexpected(common::secrets::kNotFound);
    return {};
  }
  std::map<std::string, std::string> entries;
  std::optional<uint32_t> fail_with;
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SCAN_GATEWAY_URL", service.base_url().c_str(), 1);
    settings.default_base_url = "http://127.0.0.1:1";
    settings.version_check_url = service.base_url() + "/checkversion?product_id=13327";
    settings.download_url = "https://example.test/download/zt-scan/";
    settings.default_purchase_url = "https://example.test/my-account/?action=buy_scan_pack";
    // Shortened so the tests of late and stalled answers end soon, yet long enough that a live answer
    // on a loaded two-core machine is never taken for a late one.
    settings.balance_timeout = std::chrono::milliseconds(2000);
    settings.version_timeout = std::chrono::milliseconds(2000);
    settings.proxy_connect_timeout = std::chrono::milliseconds(2000);
    settings.proxy_stall_timeout = std::chrono::milliseconds(3000);
  }
  void TearDown() override { ::unsetenv("SCAN_GATEWAY_URL"); }

  void store_token(const std::string& token) {
    secrets.entries[std::string(recognition::kTokenTarget)] = recognition::token_to_blob(token);
  }

  mock::MockService service;
  platform::http::CurlClient client;
  MemorySecretStore secrets;
  recognition::ServiceSettings settings;
};

}  // namespace recognition_test
