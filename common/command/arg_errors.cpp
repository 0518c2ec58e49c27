/*
 * Builds the argument-error texts shared by commands and looks up a required key in a command's
 * JSON arguments. A missing key becomes the missing-key reason wrapped in the invalid-args form.
 */
#include "common/command/arg_errors.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace common::command {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_required_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

common::Result<const nlohmann::json*> required_arg(const nlohmann::json& args, std::string_view command,
                                                   std::string_view key) {
  // A value that is not an object, such as an array or null, counts as having no keys, so it gives
  // the same missing-key error.
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) return &*it;
  }
  return common::fail(invalid_args(key, command, missing_required_key(command, key)));
}

}  // namespace common::command
