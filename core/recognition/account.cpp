/*
 * Sets and reads the service token, with both paths going through fetch_scan_balance.
 */
#include "core/recognition/account.hpp"

#include "common/text.hpp"
#include "core/recognition/auth_token.hpp"
#include "core/recognition/balance.hpp"

namespace recognition {

common::Status set_auth_token(common::http::Client& client, common::secrets::SecretStore& store,
                              const ServiceSettings& settings, std::string_view entered) {
  const std::string token = common::trim_unicode(entered);
  // The balance request checks the token before it is stored.
  auto balance = fetch_scan_balance(client, settings, token);
  if (!balance) return common::fail(balance.error());
  return store_auth_token(store, token);
}

common::Result<uint32_t> get_balance(common::http::Client& client, common::secrets::SecretStore& store,
                                     const ServiceSettings& settings) {
  auto token = load_auth_token(store);
  if (!token) return common::fail(token.error());
  auto balance = fetch_scan_balance(client, settings, *token);
  if (!balance) return common::fail(balance.error());
  // A negative balance is clamped, so -5 answers 0.
  return *balance < 0 ? 0u : static_cast<uint32_t>(*balance);
}

}  // namespace recognition
