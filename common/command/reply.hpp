#pragma once
// What a command answers and how it reaches its caller: JSON text of the value or one error
// text, delivered exactly once; events go out by name with their JSON payload.
#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace common::command {

using Reply = common::Result<std::string>;  // JSON text of the value, or the error text
using ReplyFn = std::function<void(Reply)>;
using EventFn = std::function<void(const std::string& name, const std::string& payload_json)>;

// Writing answers.
std::string json_text(std::string_view text);  // a JSON string
inline std::string json_null() { return "null"; }
inline std::string json_bool(bool flag) { return flag ? "true" : "false"; }

}  // namespace common::command
