#pragma once
// Writes an in-memory JSON value (an event payload, a page recognition value) by the same rules
// as every record writer: compact, object keys in ascending byte order, the float rule,
// non-finite numbers as null. Never nlohmann's dump, whose float layout differs.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "common/json_writer.hpp"

namespace records {

void write_json_value(const nlohmann::json& value, common::JsonWriter& out);
std::string json_value_text(const nlohmann::json& value);

}  // namespace records
