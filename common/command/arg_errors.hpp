#pragma once
// The argument error of every command: a reading error of the value found under one key, or a
// missing key, wrapped as "invalid args `{key}` for command `{command}`: {reason}".
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/result.hpp"

namespace common::command {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
// "command {command} missing required key {key}" (the reason, before wrapping).
std::string missing_required_key(std::string_view command, std::string_view key);

// The value under `key` in a command's argument object, or the wrapped missing-key error.
common::Result<const nlohmann::json*> required_arg(const nlohmann::json& args, std::string_view command,
                                                   std::string_view key);

// Reads the value under `key` with `read` (a reader returning common::Result<T> with the bare
// reason), wrapping every failure in the argument error.
template <class Read>
auto read_arg(const nlohmann::json& args, std::string_view command, std::string_view key, Read read)
    -> decltype(read(*required_arg(args, command, key).value())) {
  auto found = required_arg(args, command, key);
  if (!found) return common::fail(std::move(found.error()));
  auto value = read(**found);
  if (!value) return common::fail(invalid_args(key, command, value.error()));
  return value;
}

}  // namespace common::command
