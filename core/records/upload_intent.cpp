/*
 * Reads the import intent from a JSON value, accepting either the bare variant name or an object
 * with one key that names it and holds null. It also maps an intent back to its name. Both
 * directions use the one table of name and value pairs.
 */
#include "core/records/upload_intent.hpp"

#include <nlohmann/json.hpp>

#include "core/records/value_read.hpp"

namespace records {

namespace {

struct Variant {
  std::string_view name;
  UploadIntent value;
};
constexpr Variant kVariants[] = {
    {"one_group", UploadIntent::OneGroup},
    {"each_file", UploadIntent::EachFile},
    {"inbox", UploadIntent::Inbox},
};

}  // namespace

// The error lists the three names in table order.
common::Result<UploadIntent> match_upload_intent_variant(std::string_view text) {
  for (const auto& variant : kVariants)
    if (variant.name == text) return variant.value;
  return common::fail(unknown_variant(text, {kVariants[0].name, kVariants[1].name, kVariants[2].name}));
}

// An empty view is returned when the value is not in the table.
std::string_view upload_intent_name(UploadIntent intent) {
  for (const auto& variant : kVariants)
    if (variant.value == intent) return variant.name;
  return {};
}

common::Result<UploadIntent> upload_intent_from_value(const nlohmann::json& value) {
  if (value.is_string()) return match_upload_intent_variant(value.get_ref<const std::string&>());
  if (value.is_object()) {
    // An empty object fails here as well, before any key is looked at;
    // {"inbox":null,"each_file":null} fails because its size is 2.
    if (value.size() != 1) return common::fail(invalid_value_described("map", "map with a single key"));
    auto entry = value.begin();
    // The name is matched before the entry's value is looked at.
    auto intent = match_upload_intent_variant(entry.key());
    if (!intent) return intent;
    // {"inbox": null} yields Inbox, while {"inbox": {}} fails, expected unit.
    if (!entry.value().is_null()) return common::fail(invalid_type(entry.value(), "unit"));
    return intent;
  }
  return common::fail(invalid_type(value, "string or map"));
}

}  // namespace records
