/*
 * Asks the service for the remaining scan balance with a bearer token, and turns each outcome into
 * either the number or one user-facing text.
 */
#include "core/recognition/balance.hpp"

#include "core/recognition/reply_records.hpp"

namespace recognition {

common::Result<int32_t> fetch_scan_balance(common::http::Client& client, const ServiceSettings& settings,
                                           std::string_view token) {
  common::http::Request http;
  http.method = "GET";
  http.url = gateway_base_url(settings) + "/api/balance";
  http.headers = {{"Authorization", "Bearer " + std::string(token)}};
  http.limits.total = settings.balance_timeout;

  auto outcome = client.exchange(http);
  if (!outcome) {
    // With no status the service was never reached; with a status but a failed exchange the reply
    // could not be read.
    if (!outcome.error().status_received) return common::fail(std::string(kBalanceUnreachable));
    return common::fail(std::string(kBalanceUnreadable));
  }
  if (outcome->status >= 200 && outcome->status <= 299) {
    auto reply = balance_response_from_json(outcome->body);
    if (!reply) return common::fail(std::string(kBalanceUnreadable));
    return reply->balance;
  }
  // A non-2xx body is read as an error reply, and its message becomes the failure text.
  auto reply = error_response_from_json(outcome->body);
  if (!reply || !reply->error) return common::fail(std::string(kBalanceUnreadable));
  return common::fail(reply->error->message);
}

}  // namespace recognition
