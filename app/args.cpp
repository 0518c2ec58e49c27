#include "app/args.hpp"

#include <nlohmann/json.hpp>

#include "common/fs.hpp"
#include "core/records/catalogue_json.hpp"
#include "core/records/recognition_json.hpp"
#include "core/records/upload_intent.hpp"

namespace app::args {

using nlohmann::json;

// The group's folder is stored and later made and moved into: a NUL would cut it to another folder.
common::Result<GroupRecord::type> GroupRecord::read(const json& v) {
  auto group = records::group_from_value(v);
  if (group && group->folder_path)
    if (auto checked = common::fs::check_path_text(*group->folder_path); !checked) return common::fail(checked.error());
  return group;
}

common::Result<DocumentRecord::type> DocumentRecord::read(const json& v) { return records::document_from_value(v); }

common::Result<RecognitionRecord::type> RecognitionRecord::read(const json& v) {
  return records::page_recognition_from_value(v);
}

common::Result<Intent::type> Intent::read(const json& v) { return records::upload_intent_from_value(v); }

}  // namespace app::args
