#pragma once
// The user's secret store as raw blobs under a target name. Failures are the Windows-style codes
// of the credential store, which the callers turn into their texts; backends live in platform/.
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace common::secrets {

inline constexpr uint32_t kNotFound = 1168;            // ERROR_NOT_FOUND
inline constexpr uint32_t kNoSuchLogonSession = 1312;  // ERROR_NO_SUCH_LOGON_SESSION: no store to reach
inline constexpr uint32_t kInvalidParameter = 87;      // ERROR_INVALID_PARAMETER
inline constexpr uint32_t kInvalidFlags = 1004;        // ERROR_INVALID_FLAGS
inline constexpr uint32_t kBadUsername = 2202;         // ERROR_BAD_USERNAME
inline constexpr uint32_t kInternalError = 1359;       // ERROR_INTERNAL_ERROR: any other failure

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual tl::expected<std::string, uint32_t> read(std::string_view target) = 0;
  // Creates the entry or replaces it.
  virtual tl::expected<void, uint32_t> write(std::string_view target, std::string_view blob) = 0;
  virtual tl::expected<void, uint32_t> remove(std::string_view target) = 0;
};

}  // namespace common::secrets
