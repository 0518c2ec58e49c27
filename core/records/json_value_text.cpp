/*
 * Walks a parsed or built nlohmann value recursively and emits each node through
 * common::JsonWriter, so numbers and nulls follow that writer's rules. json_value_text runs this
 * into a fresh writer and returns the text.
 */
#include "core/records/json_value_text.hpp"

#include <nlohmann/json.hpp>

namespace records {

void write_json_value(const nlohmann::json& value, common::JsonWriter& out) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::object:
      // A parsed or built object keeps its keys sorted byte by byte.
      out.begin_object();
      for (const auto& [key, member] : value.items()) {
        out.key(key);
        write_json_value(member, out);
      }
      out.end_object();
      break;
    case T::array:
      out.begin_array();
      for (const auto& element : value) write_json_value(element, out);
      out.end_array();
      break;
    case T::string: out.value(value.get_ref<const std::string&>()); break;
    case T::boolean: out.value(value.get<bool>()); break;
    case T::number_integer: out.value(value.get<int64_t>()); break;
    // Unsigned integers are kept apart from signed ones, so values above the int64 range keep
    // their digits.
    case T::number_unsigned: out.value(value.get<uint64_t>()); break;
    case T::number_float: out.value(value.get<double>()); break;
    // Null and any kind not listed above (binary, discarded) are written as null.
    default: out.null();
  }
}

std::string json_value_text(const nlohmann::json& value) {
  common::JsonWriter out;
  write_json_value(value, out);
  return out.take();
}

}  // namespace records
