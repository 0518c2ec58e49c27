/*
 * Keeps the access token in the platform secret store under one fixed target, converting between
 * the caller's UTF-8 text and a UTF-16 little-endian blob. Writes encode with token_to_blob and
 * check the size limit before touching the store. Reads fetch the blob and decode it with
 * token_from_blob. Store failure codes become text through secret_store_error_text, and nothing is
 * cached between calls.
 */
#include "core/recognition/auth_token.hpp"

#include <fmt/format.h>
#include <unicode/ustring.h>

#include <vector>

namespace recognition {

namespace {
constexpr std::string_view kNotUtf8 = "Password cannot be UTF-8 encoded";
}

// Known codes get fixed texts; any other code is shown in decimal inside the generic message.
std::string secret_store_error_text(uint32_t code) {
  namespace s = common::secrets;
  switch (code) {
    case s::kNotFound: return "No matching entry found in secure storage";
    case s::kNoSuchLogonSession: return "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION";
    case s::kInvalidParameter: return "Platform secure storage failure: Windows ERROR_INVALID_PARAMETER";
    case s::kInvalidFlags: return "Platform secure storage failure: Windows ERROR_INVALID_FLAGS";
    case s::kBadUsername: return "Platform secure storage failure: Windows ERROR_BAD_USERNAME";
    default: return fmt::format("Platform secure storage failure: Windows error code {}", code);
  }
}

std::string token_to_blob(std::string_view token) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  // This pass has no buffer and only measures, leaving the UTF-16 length in units; malformed UTF-8
  // becomes U+FFFD rather than an error.
  u_strFromUTF8WithSub(nullptr, 0, &units, token.data(), static_cast<int32_t>(token.size()), 0xFFFD, nullptr, &status);
  // The extra unit leaves room for the terminator that the second pass writes.
  std::vector<UChar> text(static_cast<std::size_t>(units) + 1);
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(text.data(), static_cast<int32_t>(text.size()), &units, token.data(),
                       static_cast<int32_t>(token.size()), 0xFFFD, nullptr, &status);
  std::string blob;
  blob.reserve(static_cast<std::size_t>(units) * 2);
  // Each unit goes low byte first, so U+00E9 becomes bytes E9 00 and the blob is twice the unit
  // count.
  for (int32_t i = 0; i < units; ++i) {
    blob.push_back(static_cast<char>(text[i] & 0xFF));
    blob.push_back(static_cast<char>(text[i] >> 8));
  }
  return blob;
}

common::Result<std::string> token_from_blob(std::string_view blob) {
  // An empty blob decodes to an empty token without calling the converter.
  if (blob.empty()) return std::string();
  if (blob.size() % 2 != 0) return common::fail(std::string(kNotUtf8));
  std::vector<UChar> units(blob.size() / 2);
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<UChar>(static_cast<unsigned char>(blob[2 * i]) |
                                  (static_cast<unsigned char>(blob[2 * i + 1]) << 8));
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, units.data(), static_cast<int32_t>(units.size()), &status);
  // The measuring pass is expected to report buffer overflow; any other failure, such as an
  // unpaired surrogate, means the blob is not valid text.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return common::fail(std::string(kNotUtf8));
  std::string text(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(text.data(), length, &length, units.data(), static_cast<int32_t>(units.size()), &status);
  if (U_FAILURE(status)) return common::fail(std::string(kNotUtf8));
  return text;
}

common::Result<std::string> load_auth_token(common::secrets::SecretStore& store) {
  auto blob = store.read(kTokenTarget);
  if (!blob) return common::fail(secret_store_error_text(blob.error()));
  return token_from_blob(*blob);
}

// A stored entry that fails to decode counts as no token, just as a missing one does.
bool has_auth_token(common::secrets::SecretStore& store) { return load_auth_token(store).has_value(); }

common::Status store_auth_token(common::secrets::SecretStore& store, std::string_view token) {
  std::string blob = token_to_blob(token);
  // The limit counts encoded bytes, so 2560 bytes hold 1280 UTF-16 units; a longer token is
  // refused before the store is called.
  if (blob.size() > kTokenBlobLimit)
    return common::fail(
        fmt::format("Attribute '{}' is longer than platform limit of {} chars", "password", kTokenBlobLimit));
  auto written = store.write(kTokenTarget, blob);
  if (!written) return common::fail(secret_store_error_text(written.error()));
  return {};
}

common::Status clear_auth_token(common::secrets::SecretStore& store) {
  auto removed = store.remove(kTokenTarget);
  if (!removed) return common::fail(secret_store_error_text(removed.error()));
  return {};
}

}  // namespace recognition
