#include "app/args.hpp"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/json_writer.hpp"

namespace app::args {

namespace {

using nlohmann::json;

// What a value is, as a type error names it: "null", "boolean `true`", "integer `5`",
// "floating point `2.0`", "string \"x\"", "sequence", "map".
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<uint64_t>());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", common::format_json_float(v.get<double>()));
    case json::value_t::string: {
      std::string out = "string \"";
      for (char c : v.get_ref<const std::string&>()) {
        switch (c) {
          case '"': out += "\\\""; break;
          case '\\': out += "\\\\"; break;
          case '\n': out += "\\n"; break;
          case '\r': out += "\\r"; break;
          case '\t': out += "\\t"; break;
          default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
              out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
            else
              out += c;
        }
      }
      return out + "\"";
    }
    case json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

std::string invalid_type(const json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

common::Result<std::string> read_string(const json& v) {
  if (!v.is_string()) return common::fail(invalid_type(v, "a string"));
  return v.get<std::string>();
}

common::Result<int32_t> read_i32(const json& v) {
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
      return common::fail(fmt::format("invalid value: integer `{}`, expected i32", n));
    return static_cast<int32_t>(n);
  }
  if (v.is_number_integer()) {
    int64_t n = v.get<int64_t>();
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
      return common::fail(fmt::format("invalid value: integer `{}`, expected i32", n));
    return static_cast<int32_t>(n);
  }
  return common::fail(invalid_type(v, "i32"));
}

}  // namespace

common::Result<Text::type> Text::read(const json& v) { return read_string(v); }

common::Result<BorrowedText::type> BorrowedText::read(const json& v) {
  if (!v.is_string()) return common::fail(invalid_type(v, "a borrowed string"));
  return std::string_view(v.get_ref<const std::string&>());
}

common::Result<OptText::type> OptText::read(const json& v) {
  auto text = read_string(v);
  if (!text) return common::fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

common::Result<Texts::type> Texts::read(const json& v) {
  if (!v.is_array()) return common::fail(invalid_type(v, "a sequence"));
  std::vector<std::string> texts;
  texts.reserve(v.size());
  for (const json& element : v) {
    auto text = read_string(element);
    if (!text) return common::fail(text.error());
    texts.push_back(std::move(*text));
  }
  return texts;
}

common::Result<I32::type> I32::read(const json& v) { return read_i32(v); }

common::Result<OptI32::type> OptI32::read(const json& v) {
  auto n = read_i32(v);
  if (!n) return common::fail(n.error());
  return std::optional<int32_t>(*n);
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

common::Result<const json*> find(const Payload& payload, std::string_view command, std::string_view key,
                                 bool optional) {
  if (!payload.value)
    return common::fail(invalid_args(
        key, command,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key)));
  const json& object = *payload.value;
  const json* found = nullptr;
  if (object.is_object()) {
    auto it = object.find(key);
    if (it != object.end()) found = &*it;
  }
  if (optional) return found && !found->is_null() ? found : nullptr;
  if (!found) return common::fail(invalid_args(key, command, fmt::format("command {} missing required key {}", command, key)));
  return found;
}

}  // namespace app::args
