#pragma once
// Reading single typed values out of parsed JSON, with the exact texts the front end and the
// command layer rely on ("invalid type: integer `5`, expected a string", ...). Every record reader
// and every command argument reader is built on these.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/result.hpp"

namespace common {

using Json = nlohmann::json;

// How an error names the value it found: "null", "boolean `true`", "integer `5`",
// "floating point `2.0`", "string \"a\\\"b\"", "sequence" (an array), "map" (an object).
std::string describe_value(const Json& found);

// "invalid type: {found}, expected {expected}"
std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_type_described(std::string_view found_description, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value(const Json& found, std::string_view expected);
std::string invalid_value_described(std::string_view found_description, std::string_view expected);
// "invalid length {n}, expected {expected}"
std::string invalid_length(std::size_t n, std::string_view expected);
// "missing field `{key}`", "duplicate field `{key}`"
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "unknown variant `{text}`, expected one of `a`, `b`, `c`"
std::string unknown_variant(std::string_view text, std::initializer_list<std::string_view> names);

// One value of one kind. An optional kind takes null as absent; every other kind refuses null.
// Integers refuse numbers written with a fraction or an exponent (type error) and integers out of
// their width (value error); floating-point kinds take integers too.
common::Result<std::string> read_string(const Json& v, std::string_view expected = "a string");
common::Result<std::optional<std::string>> read_optional_string(const Json& v);
common::Result<bool> read_bool(const Json& v);
common::Result<std::optional<bool>> read_optional_bool(const Json& v);
common::Result<int32_t> read_i32(const Json& v);
common::Result<std::optional<int32_t>> read_optional_i32(const Json& v);
common::Result<int64_t> read_i64(const Json& v);
common::Result<std::optional<int64_t>> read_optional_i64(const Json& v);
common::Result<uint32_t> read_u32(const Json& v);
common::Result<uint64_t> read_u64(const Json& v);
common::Result<double> read_f64(const Json& v);
common::Result<std::optional<double>> read_optional_f64(const Json& v);
// An array whose every element is a string: "a sequence" for the array, "a string" for an element.
common::Result<std::vector<std::string>> read_string_list(const Json& v);

}  // namespace common
