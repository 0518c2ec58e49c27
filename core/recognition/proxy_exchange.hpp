#pragma once
// One recognition request to the service (POST base + "/api/proxy") and the Russian texts into
// which a failed exchange is turned.
#include <functional>
#include <string>
#include <string_view>

#include "common/http_client.hpp"
#include "common/result.hpp"
#include "core/recognition/proxy_request.hpp"
#include "core/recognition/reply_records.hpp"
#include "core/recognition/service_settings.hpp"

namespace recognition {

inline constexpr std::string_view kServerError = "Ошибка сервера";
inline constexpr std::string_view kTokenLimitExceeded = "Лимит сканов для этого токена исчерпан";

// The text of a non-2xx reply body: the service's own message, or one of the fixed texts for the
// codes "token_limit_exceeded" and "no_balance" (compared byte for byte).
std::string proxy_error_text(std::string_view body, const ServiceSettings& settings);

// `request.client_request_id` must be set. No retry; the token is sent as given and never
// appears in a result text. A reply body past the client's bound ends the exchange as a failed
// connection. `cancelled`, when given, can end the exchange early (a connection failure too; the
// caller knows why it asked).
common::Result<ProxySuccessResponse> post_proxy_request(common::http::Client& client, const ServiceSettings& settings,
                                                        std::string_view token, const ProxyRequest& request,
                                                        const common::http::CancelCheck& cancelled = {});
// The same for a request sent once: its data URL becomes the body's buffer (see
// serialize_proxy_request), so a large file is not held twice while it is sent.
common::Result<ProxySuccessResponse> post_proxy_request(common::http::Client& client, const ServiceSettings& settings,
                                                        std::string_view token, ProxyRequest&& request,
                                                        const common::http::CancelCheck& cancelled = {});

// The same for a body made ahead (see RequestBody), lent for the exchange and handed back as it
// was, so that a retry sends it again without building it anew. `once_sent` runs while the reply
// is awaited (see common::http::Request).
common::Result<ProxySuccessResponse> post_proxy_body(common::http::Client& client, const ServiceSettings& settings,
                                                     std::string_view token, const std::string& key, std::string& body,
                                                     const common::http::CancelCheck& cancelled = {},
                                                     std::function<void()> once_sent = {});

}  // namespace recognition
