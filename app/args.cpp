#include "app/args.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/records/catalogue_json.hpp"
#include "core/records/command_args.hpp"
#include "core/records/recognition_json.hpp"
#include "core/records/upload_intent.hpp"
#include "core/records/value_read.hpp"

namespace app::args {

using nlohmann::json;

common::Result<Text::type> Text::read(const json& v) { return records::read_string(v); }

common::Result<BorrowedText::type> BorrowedText::read(const json& v) {
  if (!v.is_string()) return common::fail(records::invalid_type(v, "a borrowed string"));
  return std::string_view(v.get_ref<const std::string&>());
}

common::Result<OptText::type> OptText::read(const json& v) { return records::read_optional_string(v); }

common::Result<Texts::type> Texts::read(const json& v) { return records::read_string_list(v); }

common::Result<I32::type> I32::read(const json& v) { return records::read_i32(v); }

common::Result<OptI32::type> OptI32::read(const json& v) { return records::read_optional_i32(v); }

common::Result<GroupRecord::type> GroupRecord::read(const json& v) { return records::group_from_value(v); }

common::Result<DocumentRecord::type> DocumentRecord::read(const json& v) { return records::document_from_value(v); }

common::Result<RecognitionRecord::type> RecognitionRecord::read(const json& v) {
  return records::page_recognition_from_value(v);
}

common::Result<Intent::type> Intent::read(const json& v) { return records::upload_intent_from_value(v); }

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return records::invalid_args(key, command, reason);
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
  if (!found) return common::fail(invalid_args(key, command, records::missing_required_key(command, key)));
  return found;
}

}  // namespace app::args
