/*
 * Asks the service for the scan balance and fails with a Russian message when it cannot cover the
 * pages about to be sent.
 */
#include "core/smart/run/scan_balance.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/recognition/auth_token.hpp"
#include "core/recognition/balance.hpp"

namespace smart::run {

common::Status check_scan_balance(const RunServices& services, uint64_t needed) {
  if (needed == 0) return {};
  if (!recognition::load_auth_token(services.secrets)) return {};
  auto token = recognition::load_auth_token(services.secrets);
  if (!token) return common::fail(token.error());
  auto balance = recognition::fetch_scan_balance(services.client, services.settings, *token);
  if (!balance) return common::fail(balance.error());
  const int64_t have = *balance;
  // A negative balance never passes; example: needing 12 against a balance of -3 fails, and the
  // message shows 0 available.
  if (have >= 0 && static_cast<uint64_t>(have) >= needed) return {};
  return common::fail(fmt::format(fmt::runtime(kBalanceShort), needed, std::max<int64_t>(have, 0)));
}

}  // namespace smart::run
