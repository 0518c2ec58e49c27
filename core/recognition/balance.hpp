#pragma once
// The scan balance: GET base + "/api/balance" with the token, 15 seconds for the whole exchange.
#include <cstdint>
#include <string_view>

#include "common/http_client.hpp"
#include "common/result.hpp"
#include "core/recognition/service_settings.hpp"

namespace recognition {

inline constexpr std::string_view kBalanceUnreachable =
    "Не удалось подключиться к сервису распознавания. Повторите позже.";
inline constexpr std::string_view kBalanceUnreadable = "Не удалось получить остаток сканов";

// The balance as the service reports it, or: the unreachable text (no status arrived, the limit
// ran out first, the request could not be built), the unreadable text (a 2xx body that does not
// read, or an error reply without a message), or the service's own message.
common::Result<int32_t> fetch_scan_balance(common::http::Client& client, const ServiceSettings& settings,
                                           std::string_view token);

}  // namespace recognition
