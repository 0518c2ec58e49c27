/*
 * Sends one recognition request to the gateway's proxy endpoint and folds the outcome into either
 * the decoded success reply or a single user-facing text. Both post_proxy_request overloads and
 * post_proxy_body produce or lend a body and pass it to post_body. post_body builds the HTTP
 * request, runs it and classifies the result. Non-2xx bodies are read by proxy_error_text.
 */
#include "core/recognition/proxy_exchange.hpp"

#include <fmt/format.h>

namespace recognition {

namespace {
constexpr std::string_view kNoBalance = "Закончились сканы. Купить ещё: {}";
constexpr std::string_view kConnectError = "Ошибка подключения: {}";
constexpr std::string_view kReplyError = "Ошибка ответа сервера: {}";
}  // namespace

std::string proxy_error_text(std::string_view body, const ServiceSettings& settings) {
  auto reply = error_response_from_json(body);
  // A body that does not parse, or parses without an error object, gives the generic server error.
  if (!reply || !reply->error) return std::string(kServerError);
  const GatewayError& error = *reply->error;
  if (error.code == "token_limit_exceeded") return std::string(kTokenLimitExceeded);
  if (error.code == "no_balance")
    return fmt::format(fmt::runtime(kNoBalance), reply->purchase_url.value_or(settings.default_purchase_url));
  return error.message;
}

namespace {

common::Result<ProxySuccessResponse> post_body(common::http::Client& client, const ServiceSettings& settings,
                                               std::string_view token, const std::string& key, std::string& body,
                                               const common::http::CancelCheck& cancelled,
                                               std::function<void()> once_sent = {}) {
  common::http::Request http;
  http.method = "POST";
  http.url = gateway_base_url(settings) + "/api/proxy";
  http.headers = {{"Authorization", "Bearer " + std::string(token)},
                  {"Idempotency-Key", key},
                  {"Content-Type", "application/json"}};
  // The caller's buffer is moved in and moved back after the exchange, so no copy is made and the
  // caller keeps the body for a resend.
  http.body = std::move(body);
  http.limits.connect = settings.proxy_connect_timeout;
  http.limits.low_speed_time = settings.proxy_stall_timeout;
  // Together with the stall timeout: if fewer than 1 byte moves within that time, the exchange
  // ends.
  http.limits.low_speed_bytes = 1;
  http.limits.total = settings.proxy_total_timeout;
  http.cancelled = cancelled;
  http.once_sent = std::move(once_sent);

  auto outcome = client.exchange(http);
  body = std::move(http.body);
  if (!outcome) {
    const auto& failure = outcome.error();
    using Kind = common::http::FailureKind;
    // A status arrived but the exchange still failed; oversize and cancelled replies are left out
    // here and get the connection text below.
    if (failure.status_received && failure.kind != Kind::TooLarge && failure.kind != Kind::Cancelled) {
      // A non-2xx status gives the generic server error; a 2xx whose reading failed gives the
      // reply text with the client's description.
      if (failure.status < 200 || failure.status > 299) return common::fail(std::string(kServerError));
      return common::fail(fmt::format(fmt::runtime(kReplyError), failure.description));
    }
    return common::fail(fmt::format(fmt::runtime(kConnectError), failure.description));
  }
  if (outcome->status >= 200 && outcome->status <= 299) {
    auto reply = proxy_success_response_from_json(outcome->body);
    if (!reply) return common::fail(fmt::format(fmt::runtime(kReplyError), "error decoding response body"));
    return std::move(*reply);
  }
  return common::fail(proxy_error_text(outcome->body, settings));
}

}  // namespace

common::Result<ProxySuccessResponse> post_proxy_request(common::http::Client& client, const ServiceSettings& settings,
                                                        std::string_view token, const ProxyRequest& request,
                                                        const common::http::CancelCheck& cancelled) {
  std::string body = serialize_proxy_request(request);
  // The request is only read, so a fresh serialization is sent; an absent request id becomes an
  // empty key.
  return post_body(client, settings, token, request.client_request_id.value_or(""), body, cancelled);
}

common::Result<ProxySuccessResponse> post_proxy_request(common::http::Client& client, const ServiceSettings& settings,
                                                        std::string_view token, ProxyRequest&& request,
                                                        const common::http::CancelCheck& cancelled) {
  // The key is copied first, because serialization consumes the request.
  const std::string key = request.client_request_id.value_or("");
  std::string body = serialize_proxy_request(std::move(request));
  return post_body(client, settings, token, key, body, cancelled);
}

common::Result<ProxySuccessResponse> post_proxy_body(common::http::Client& client, const ServiceSettings& settings,
                                                     std::string_view token, const std::string& key, std::string& body,
                                                     const common::http::CancelCheck& cancelled,
                                                     std::function<void()> once_sent) {
  return post_body(client, settings, token, key, body, cancelled, std::move(once_sent));
}

}  // namespace recognition
