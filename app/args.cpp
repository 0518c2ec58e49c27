#include "app/args.hpp"

#include <nlohmann/json.hpp>

#include "core/records/catalogue_json.hpp"
#include "core/records/recognition_json.hpp"
#include "core/records/upload_intent.hpp"

namespace app::args {

using nlohmann::json;

common::Result<GroupRecord::type> GroupRecord::read(const json& v) { return records::group_from_value(v); }

common::Result<DocumentRecord::type> DocumentRecord::read(const json& v) { return records::document_from_value(v); }

common::Result<RecognitionRecord::type> RecognitionRecord::read(const json& v) {
  return records::page_recognition_from_value(v);
}

common::Result<Intent::type> Intent::read(const json& v) { return records::upload_intent_from_value(v); }

}  // namespace app::args
