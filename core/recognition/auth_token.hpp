#pragma once
// The access token in the user's secret store: one entry for every project, its blob the token as
// UTF-16 little-endian code units (at most 2560 bytes), read anew by every operation.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/secret_store.hpp"

namespace recognition {

// The entry's target name: the user name "scanner_token", a full stop and the service "quobel".
inline constexpr std::string_view kTokenTarget = "scanner_token.quobel";
inline constexpr std::size_t kTokenBlobLimit = 2560;

// The credential store's text for a failure code ("No matching entry found in secure storage", ...).
std::string secret_store_error_text(uint32_t code);

common::Result<std::string> load_auth_token(common::secrets::SecretStore& store);
bool has_auth_token(common::secrets::SecretStore& store);
common::Status store_auth_token(common::secrets::SecretStore& store, std::string_view token);
common::Status clear_auth_token(common::secrets::SecretStore& store);

// UTF-16LE blob of a UTF-8 text, and back (none for an odd length or an unpaired surrogate).
std::string token_to_blob(std::string_view token);
common::Result<std::string> token_from_blob(std::string_view blob);

}  // namespace recognition
