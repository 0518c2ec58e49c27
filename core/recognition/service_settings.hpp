#pragma once
// Where the recognition service and the maker's web site are, and how long an exchange may take.
// Built-in values, some of which the environment may replace for one run (tests point them at
// the mock service).
#include <chrono>
#include <string>
#include <string_view>

namespace recognition {

// The running version: sent with every recognition request and compared by the update check.
inline constexpr std::string_view kProgramVersion = "1.0.18";

struct ServiceSettings {
  std::string default_base_url = "https://scan.veltrana.ru";
  std::string default_purchase_url = "https://veltrana.ru/my-account/?action=buy_scan_pack";
  std::string version_check_url = "https://veltrana.ru/checkversion?product_id=13327";
  std::string download_url = "https://veltrana.ru/download/zt-scan/";

  // A recognition request may upload for long, but a connection that stops moving must not hold
  // the command (and the batch run behind it) for ever.
  std::chrono::milliseconds proxy_connect_timeout{30'000};
  std::chrono::milliseconds proxy_stall_timeout{300'000};  // under 1 byte per second for this long
  // The whole exchange: a reply that trickles (a byte now and then) never trips the stall limit.
  // Twice the stall limit, so a large upload on a slow line still finishes.
  std::chrono::milliseconds proxy_total_timeout{600'000};
  std::chrono::milliseconds balance_timeout{15'000};
  std::chrono::milliseconds version_timeout{5'000};
};

// The built-in settings with the addresses that the environment names instead:
// QUOBEL_VERSION_CHECK_URL, QUOBEL_DOWNLOAD_URL, QUOBEL_PURCHASE_URL; and QUOBEL_PROXY_TIMEOUT_MS,
// a whole number of milliseconds above zero, for the whole of one recognition exchange.
ServiceSettings settings_from_environment();

// SCAN_GATEWAY_URL when it is set and valid UTF-8, unchanged (an empty value stays empty);
// otherwise the built-in base address. Read anew for every request.
std::string gateway_base_url(const ServiceSettings& settings);

}  // namespace recognition
