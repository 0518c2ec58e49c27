#pragma once
// The bodies of the two account commands that talk to the service.
#include <cstdint>
#include <string_view>

#include "common/http_client.hpp"
#include "common/result.hpp"
#include "common/secret_store.hpp"
#include "core/recognition/service_settings.hpp"

namespace recognition {

// Trims the entered token, tries it with a balance request and only then stores it; a refused
// token leaves the stored one as it was.
common::Status set_auth_token(common::http::Client& client, common::secrets::SecretStore& store,
                              const ServiceSettings& settings, std::string_view entered);

// The stored token's balance; below zero answers 0. No token: the store's text, nothing is sent.
common::Result<uint32_t> get_balance(common::http::Client& client, common::secrets::SecretStore& store,
                                     const ServiceSettings& settings);

}  // namespace recognition
