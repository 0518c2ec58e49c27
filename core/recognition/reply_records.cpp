/*
 * Reads the service's reply records from parsed JSON, using one table of Field entries per record
 * type. read_body parses the text, then read_record reads the top value. For an object,
 * read_record first fails on any listed key the parser saw twice at that path. It then hands each
 * listed key's value to that field's reader, skipping other keys, and finally fails on a missing
 * required key. An array must hold exactly one value per field, in table order. Nested records
 * recurse through read_record with the extended path, so their repeated-key check uses the paths
 * the parser recorded.
 */
#include "core/recognition/reply_records.hpp"

#include <functional>
#include <span>
#include <vector>

#include "common/value_read.hpp"
#include "core/recognition/reply_json_private.hpp"
#include "core/records/json_value_text.hpp"

namespace recognition {

namespace {

using reply::Json;
using reply::ParsedBody;

// One field of a reply record; `read` gets the value and the value's path (for nested records).
template <class R>
struct Field {
  std::string_view key;
  bool required;
  // The reader receives the whole ParsedBody so that a nested record can look up repeated keys
  // under its own path.
  std::function<common::Status(const ParsedBody&, const Json&, const std::string& path, R&)> read;
};

template <class R>
common::Result<R> read_record(std::string_view name, std::span<const Field<R>> fields, const ParsedBody& body,
                              const Json& v, const std::string& path) {
  R out{};
  if (v.is_object()) {
    // Only listed keys count here. {"ok":true,"ok":false} fails with duplicate_field("ok"), while
    // a repeated unknown key is ignored.
    if (auto it = body.repeated.find(path); it != body.repeated.end())
      for (const auto& f : fields)
        if (it->second.count(std::string(f.key))) return common::fail(common::duplicate_field(f.key));
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, value] : v.items()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != key) continue;
        seen[i] = true;
        // The child path is built the same way as the parser's, for example "" + "/llm_response".
        auto status = fields[i].read(body, value, path + "/" + key, out);
        if (!status) return common::fail(status.error());
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!seen[i] && fields[i].required) return common::fail(common::missing_field(fields[i].key));
    return out;
  }
  if (v.is_array()) {
    // Array form: for LlmUsage, [12, 34] gives prompt_tokens 12 and completion_tokens 34. [12]
    // fails with invalid_length(1, "struct LlmUsage").
    if (v.size() != fields.size()) return common::fail(common::invalid_length(v.size(), "struct " + std::string(name)));
    for (std::size_t i = 0; i < fields.size(); ++i) {
      auto status = fields[i].read(body, v[i], path + "/" + std::to_string(i), out);
      if (!status) return common::fail(status.error());
    }
    return out;
  }
  return common::fail(common::invalid_type(v, "struct " + std::string(name)));
}

// Plain value fields from the readers every record shares.
template <class R, class T>
auto plain(T R::*member, common::Result<T> (*reader)(const Json&)) {
  // Wraps a shared value reader so it matches Field::read. The reader's failure is passed on
  // unchanged, and the member is written only on success.
  return [member, reader](const ParsedBody&, const Json& v, const std::string&, R& into) -> common::Status {
    auto value = reader(v);
    if (!value) return common::fail(value.error());
    into.*member = std::move(*value);
    return {};
  };
}

const Field<LlmUsage> kUsage[] = {
    {"prompt_tokens", true, plain(&LlmUsage::prompt_tokens, common::read_i32)},
    {"completion_tokens", true, plain(&LlmUsage::completion_tokens, common::read_i32)},
};

common::Status read_metadata(const ParsedBody&, const Json& v, const std::string&, LlmResponse& into) {
  // A null metadata value is absent. Any other value is kept as compact JSON text and turned back
  // into a value later through metadata_value.
  if (v.is_null()) into.metadata.reset();
  else into.metadata = records::json_value_text(v);
  return {};
}

common::Status read_usage(const ParsedBody& body, const Json& v, const std::string& path, LlmResponse& into) {
  // Null counts as absent, the same as a missing key, which leaves the optional unset.
  if (v.is_null()) {
    into.usage.reset();
    return {};
  }
  auto usage = read_record<LlmUsage>("LlmUsage", kUsage, body, v, path);
  if (!usage) return common::fail(usage.error());
  into.usage = *usage;
  return {};
}

const Field<LlmResponse> kLlm[] = {
    {"success", true, plain(&LlmResponse::success, common::read_bool)},
    {"metadata", false, read_metadata},
    {"raw_response", false, plain(&LlmResponse::raw_response, common::read_optional_string)},
    {"usage", false, read_usage},
    {"error", false, plain(&LlmResponse::error, common::read_optional_string)},
};

// llm_response is required, so this reader always fills the member of a successful read.
common::Status read_llm(const ParsedBody& body, const Json& v, const std::string& path, ProxySuccessResponse& into) {
  auto llm = read_record<LlmResponse>("LlmResponse", kLlm, body, v, path);
  if (!llm) return common::fail(llm.error());
  into.llm_response = std::move(*llm);
  return {};
}

const Field<ProxySuccessResponse> kSuccess[] = {
    {"ok", true, plain(&ProxySuccessResponse::ok, common::read_bool)},
    {"scan_request_id", true, plain(&ProxySuccessResponse::scan_request_id, common::read_u64)},
    {"idempotent_replay", false, plain(&ProxySuccessResponse::idempotent_replay, common::read_optional_bool)},
    {"balance", true, plain(&ProxySuccessResponse::balance, common::read_i32)},
    {"llm_response", true, read_llm},
};

// clang-format off
const Field<GatewayError> kGatewayError[] = {
    {"code", true, plain(&GatewayError::code, +[](const Json& v) { return common::read_string(v); })},
    {"message", true, plain(&GatewayError::message, +[](const Json& v) { return common::read_string(v); })},
};
// clang-format on

common::Status read_gateway_error(const ParsedBody& body, const Json& v, const std::string& path, ErrorResponse& into) {
  // A null error object is absent, like a missing one.
  if (v.is_null()) {
    into.error.reset();
    return {};
  }
  auto error = read_record<GatewayError>("GatewayError", kGatewayError, body, v, path);
  if (!error) return common::fail(error.error());
  into.error = std::move(*error);
  return {};
}

const Field<ErrorResponse> kError[] = {
    {"ok", true, plain(&ErrorResponse::ok, common::read_bool)},
    {"error", false, read_gateway_error},
    {"balance", false, plain(&ErrorResponse::balance, common::read_optional_i32)},
    {"purchase_url", false, plain(&ErrorResponse::purchase_url, common::read_optional_string)},
};

// Both keys are required, so a bare {"ok":true} fails with missing_field("balance").
const Field<BalanceResponse> kBalance[] = {
    {"ok", true, plain(&BalanceResponse::ok, common::read_bool)},
    {"balance", true, plain(&BalanceResponse::balance, common::read_i32)},
};

template <class R>
common::Result<R> read_body(std::string_view name, std::span<const Field<R>> fields, std::string_view text) {
  auto body = reply::parse_body(text);
  if (!body) return common::fail(body.error());
  // The top value is read at path "", the key the parser uses for the outermost object.
  return read_record<R>(name, fields, *body, body->value, "");
}

}  // namespace

common::Result<ProxySuccessResponse> proxy_success_response_from_json(std::string_view body) {
  return read_body<ProxySuccessResponse>("ProxySuccessResponse", kSuccess, body);
}

common::Result<ErrorResponse> error_response_from_json(std::string_view body) {
  return read_body<ErrorResponse>("ErrorResponse", kError, body);
}

common::Result<BalanceResponse> balance_response_from_json(std::string_view body) {
  return read_body<BalanceResponse>("BalanceResponse", kBalance, body);
}

common::Result<nlohmann::json> metadata_value(std::string_view metadata_text) {
  // The metadata text is reparsed under the same strict rules. Repeated keys are not refused here,
  // so the last of two equal keys wins.
  auto body = reply::parse_body(metadata_text);
  if (!body) return common::fail(body.error());
  return std::move(body->value);
}

}  // namespace recognition
