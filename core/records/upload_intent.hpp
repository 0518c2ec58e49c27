#pragma once
// The `intent` argument of import_files: "one_group", "each_file" or "inbox", given as a string
// or as an object with that one key holding null.
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/result.hpp"
#include "core/records/smart_import.hpp"

namespace records {

// The value for a variant text (byte for byte), or "unknown variant `x`, expected one of ...".
common::Result<UploadIntent> match_upload_intent_variant(std::string_view text);
std::string_view upload_intent_name(UploadIntent intent);
common::Result<UploadIntent> upload_intent_from_value(const nlohmann::json& value);

}  // namespace records
