#pragma once
// The records the recognition service answers with, and their readers from the reply body.
// Common rules: white space around the value only; unknown keys skipped; a listed key given twice,
// a missing required key or a value of the wrong type fails; an optional key missing or null is
// absent; every record may also come as an array of all its fields in order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/result.hpp"

namespace recognition {

struct LlmUsage {
  int32_t prompt_tokens = 0;
  int32_t completion_tokens = 0;
};

struct LlmResponse {
  bool success = false;
  // The reply's `metadata` as its compact JSON text (null counts as absent); each caller reads it
  // with its own record reader.
  std::optional<std::string> metadata;
  std::optional<std::string> raw_response;
  std::optional<LlmUsage> usage;
  std::optional<std::string> error;
};

struct ProxySuccessResponse {
  bool ok = false;
  uint64_t scan_request_id = 0;
  std::optional<bool> idempotent_replay;
  int32_t balance = 0;
  LlmResponse llm_response;
};

struct GatewayError {
  std::string code;
  std::string message;
};

struct ErrorResponse {
  bool ok = false;
  std::optional<GatewayError> error;
  std::optional<int32_t> balance;
  std::optional<std::string> purchase_url;
};

struct BalanceResponse {
  bool ok = false;
  int32_t balance = 0;
};

common::Result<ProxySuccessResponse> proxy_success_response_from_json(std::string_view body);
common::Result<ErrorResponse> error_response_from_json(std::string_view body);
common::Result<BalanceResponse> balance_response_from_json(std::string_view body);

// The `metadata` text of a reply as a JSON value again (for the record readers of core/records).
common::Result<nlohmann::json> metadata_value(std::string_view metadata_text);

}  // namespace recognition
