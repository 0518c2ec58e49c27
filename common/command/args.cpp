/*
 * Readers for the command argument kinds, each turning one JSON value into its type or a bare
 * reason, plus find, which picks a key's value out of a call's payload. Most readers hand off to
 * the common value readers. The path readers also run each text through check_path_text.
 * BorrowedText answers a view into the JSON's own string, so that JSON must outlive the view.
 */
#include "common/command/args.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/command/arg_errors.hpp"
#include "common/fs.hpp"
#include "common/value_read.hpp"

namespace common::command::args {

using nlohmann::json;

common::Result<Text::type> Text::read(const json& v) { return common::read_string(v); }

common::Result<BorrowedText::type> BorrowedText::read(const json& v) {
  if (!v.is_string()) return common::fail(common::invalid_type(v, "a borrowed string"));
  return std::string_view(v.get_ref<const std::string&>());
}

// The path check runs only after the value is known to be a string, and its error becomes the
// reason as it stands.
common::Result<PathText::type> PathText::read(const json& v) {
  auto text = BorrowedText::read(v);
  if (!text) return text;
  if (auto checked = common::fs::check_path_text(*text); !checked) return common::fail(checked.error());
  return text;
}

// Fails on the first text the path check rejects; an empty list passes.
common::Result<PathTexts::type> PathTexts::read(const json& v) {
  auto texts = common::read_string_list(v);
  if (!texts) return texts;
  for (const auto& text : *texts)
    if (auto checked = common::fs::check_path_text(text); !checked) return common::fail(checked.error());
  return texts;
}

common::Result<OptText::type> OptText::read(const json& v) { return common::read_optional_string(v); }

common::Result<Texts::type> Texts::read(const json& v) { return common::read_string_list(v); }

common::Result<I32::type> I32::read(const json& v) { return common::read_i32(v); }

common::Result<OptI32::type> OptI32::read(const json& v) { return common::read_optional_i32(v); }

// Forwards to the shared wrapper, so errors built here have the same form as those from
// required_arg and read_arg.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return common::command::invalid_args(key, command, reason);
}

common::Result<const json*> find(const Payload& payload, std::string_view command, std::string_view key,
                                 bool optional) {
  // A bytes payload carries no JSON value, so every key lookup on it fails, even for an optional
  // key.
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
  // For an optional key, absent and explicit null both answer nullptr, so the caller cannot tell
  // them apart. A required key fails only when absent, so a null is handed on to the reader.
  if (optional) return found && !found->is_null() ? found : nullptr;
  if (!found) return common::fail(invalid_args(key, command, common::command::missing_required_key(command, key)));
  return found;
}

}  // namespace common::command::args
