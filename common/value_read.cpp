/*
 * Builds error texts that name the JSON value that was found and the kind that was expected, and
 * reads typed values out of nlohmann JSON. Each reader checks the JSON type first, which gives a
 * type error, and then the range, which gives a value error. The optional readers wrap a plain
 * reader through optional_of, which takes null as absent. Every message starts from
 * describe_value, so a given value is named the same way in every error.
 */
#include "common/value_read.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/json_writer.hpp"

namespace common {

namespace {

// Quotes and backslashes are escaped; control characters become \u{..} so the text stays on
// one line and shows what was sent.
std::string describe_string(const std::string& text) {
  // Example: the text a"b followed by a newline becomes string "a\"b\n", quotes included.
  std::string out = "string \"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) out += fmt::format("\\u{{{:x}}}", byte);
        else out += c;
    }
  }
  out += '"';
  return out;
}

template <class T>
common::Result<T> read_signed(const Json& v, std::string_view expected) {
  // The unsigned branch comes first because is_number_integer is also true for unsigned values.
  // For i64, 9223372036854775808 exceeds the maximum and gives "invalid value: integer
  // `9223372036854775808`, expected i64".
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<T>::max())) return common::fail(invalid_value(v, expected));
    return static_cast<T>(n);
  }
  if (v.is_number_integer()) {
    int64_t n = v.get<int64_t>();
    // For i32, -2147483649 is below the minimum and is a value error.
    if (n < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        n > static_cast<int64_t>(std::numeric_limits<T>::max()))
      return common::fail(invalid_value(v, expected));
    return static_cast<T>(n);
  }
  // Floats, strings, booleans, null and containers all land here as type errors.
  return common::fail(invalid_type(v, expected));
}

template <class T>
common::Result<T> read_unsigned(const Json& v, std::string_view expected) {
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    // For u32, 4294967296 is a value error. For u64 the cast maximum equals every uint64_t, so
    // this test never fails.
    if (n > static_cast<uint64_t>(std::numeric_limits<T>::max())) return common::fail(invalid_value(v, expected));
    return static_cast<T>(n);
  }
  // A value stored as signed is refused as a value error, not a type error: -1 for u32 gives
  // "invalid value: integer `-1`, expected u32".
  if (v.is_number_integer()) return common::fail(invalid_value(v, expected));  // negative
  return common::fail(invalid_type(v, expected));
}

template <class T, class Read>
common::Result<std::optional<T>> optional_of(const Json& v, Read read) {
  // Null returns an empty optional without calling read. Any other value goes to read, and its
  // error is passed on unchanged.
  if (v.is_null()) return std::optional<T>();
  auto value = read(v);
  if (!value) return common::fail(std::move(value.error()));
  return std::optional<T>(std::move(*value));
}

}  // namespace

std::string describe_value(const Json& found) {
  switch (found.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return found.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return fmt::format("integer `{}`", found.get<int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", found.get<uint64_t>());
    case Json::value_t::number_float: {
      double d = found.get<double>();
      // NaN and the infinities are named here directly instead of going through format_json_float.
      if (std::isnan(d)) return "floating point `NaN`";
      if (std::isinf(d)) return d > 0 ? "floating point `inf`" : "floating point `-inf`";
      return fmt::format("floating point `{}`", common::format_json_float(d));
    }
    case Json::value_t::string: return describe_string(found.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    // Catches the remaining nlohmann kinds, such as binary and discarded values.
    default: return "unexpected value";
  }
}

std::string invalid_type_described(std::string_view found_description, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found_description, expected);
}
std::string invalid_type(const Json& found, std::string_view expected) {
  return invalid_type_described(describe_value(found), expected);
}
std::string invalid_value_described(std::string_view found_description, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found_description, expected);
}
std::string invalid_value(const Json& found, std::string_view expected) {
  return invalid_value_described(describe_value(found), expected);
}
std::string invalid_length(std::size_t n, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", n, expected);
}
std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string unknown_variant(std::string_view text, std::initializer_list<std::string_view> names) {
  std::string list;
  for (auto name : names) {
    if (!list.empty()) list += ", ";
    list += fmt::format("`{}`", name);
  }
  // Example: "x" with names a and b gives "unknown variant `x`, expected one of `a`, `b`". An
  // empty list leaves nothing after "one of ".
  return fmt::format("unknown variant `{}`, expected one of {}", text, list);
}

common::Result<std::string> read_string(const Json& v, std::string_view expected) {
  if (!v.is_string()) return common::fail(invalid_type(v, expected));
  return v.get<std::string>();
}
common::Result<std::optional<std::string>> read_optional_string(const Json& v) {
  // A lambda is needed because read_string has a defaulted second parameter, so the function
  // itself cannot be called as read(v).
  return optional_of<std::string>(v, [](const Json& x) { return read_string(x); });
}

common::Result<bool> read_bool(const Json& v) {
  if (!v.is_boolean()) return common::fail(invalid_type(v, "a boolean"));
  return v.get<bool>();
}
common::Result<std::optional<bool>> read_optional_bool(const Json& v) { return optional_of<bool>(v, read_bool); }

common::Result<int32_t> read_i32(const Json& v) { return read_signed<int32_t>(v, "i32"); }
common::Result<std::optional<int32_t>> read_optional_i32(const Json& v) { return optional_of<int32_t>(v, read_i32); }
common::Result<int64_t> read_i64(const Json& v) { return read_signed<int64_t>(v, "i64"); }
common::Result<std::optional<int64_t>> read_optional_i64(const Json& v) { return optional_of<int64_t>(v, read_i64); }
common::Result<uint32_t> read_u32(const Json& v) { return read_unsigned<uint32_t>(v, "u32"); }
common::Result<uint64_t> read_u64(const Json& v) { return read_unsigned<uint64_t>(v, "u64"); }

common::Result<double> read_f64(const Json& v) {
  // is_number is also true for signed and unsigned integers, so 5 reads as 5.0.
  if (!v.is_number()) return common::fail(invalid_type(v, "f64"));
  return v.get<double>();
}
common::Result<std::optional<double>> read_optional_f64(const Json& v) { return optional_of<double>(v, read_f64); }

common::Result<std::vector<std::string>> read_string_list(const Json& v) {
  if (!v.is_array()) return common::fail(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const Json& element : v) {
    // The first element that is not a string stops the read, and the message does not name its
    // position.
    if (!element.is_string()) return common::fail(invalid_type(element, "a string"));
    out.push_back(element.get<std::string>());
  }
  return out;
}

}  // namespace common
