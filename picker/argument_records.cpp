/*
 * Reads the picker's command arguments from JSON through field tables handed to
 * records::table::read_record. Nested maps are read by custom readers that run a table or a string
 * reader on each entry. After the collect-build record reads, its paths are passed through
 * check_path_text.
 */
#include "picker/argument_records.hpp"

#include <nlohmann/json.hpp>

#include "common/fs.hpp"
#include "core/records/record_table.hpp"

namespace picker {

namespace {

using records::Json;
namespace table = records::table;

const table::Field<SaveCell> kSaveCellFields[] = {
    {"sheet", &SaveCell::sheet},
    {"cell", &SaveCell::cell},
    {"text", &SaveCell::text},
};
// This table is shared by read_save_cell and by every entry of SavePeopleData.slots.
const table::Record<SaveCell> kSaveCell{"SaveCell", kSaveCellFields};

// A JSON object read entry by entry in its keys' byte order; the first bad entry decides.
template <class T, class Read>
common::Result<std::map<std::string, T>> read_map(const Json& v, Read read) {
  // Anything but an object is refused with "a map"; an empty object gives an empty map.
  if (!v.is_object()) return common::fail(records::invalid_type(v, "a map"));
  std::map<std::string, T> out;
  for (const auto& [key, item] : v.items()) {
    // An entry's error is returned as it is, without its key, and it stops the walk; the entries
    // already read are dropped with out.
    auto value = read(item);
    if (!value) return common::fail(std::move(value.error()));
    out.emplace(key, std::move(*value));
  }
  return out;
}

common::Status read_slots(const Json& v, SavePeopleData& into) {
  // Each slot value must be a full SaveCell record, read with the same table as read_save_cell.
  auto slots = read_map<SaveCell>(v, [](const Json& item) { return table::read_record(kSaveCell, item); });
  if (!slots) return common::fail(std::move(slots.error()));
  into.slots = std::move(*slots);
  return {};
}

common::Status read_cells(const Json& v, SaveActFieldsPayload& into) {
  // Each cell value goes through records::read_string, and one refusal fails the whole payload.
  auto cells = read_map<std::string>(v, [](const Json& item) { return records::read_string(item); });
  if (!cells) return common::fail(std::move(cells.error()));
  into.cells = std::move(*cells);
  return {};
}

const table::Field<SavePeopleData> kSavePeopleDataFields[] = {
    {"slots", table::Custom<SavePeopleData>{&read_slots, nullptr, nullptr, false}},
};
const table::Record<SavePeopleData> kSavePeopleData{"SavePeopleData", kSavePeopleDataFields};

const table::Field<SaveActFieldsPayload> kSaveActFieldsPayloadFields[] = {
    {"sheet", &SaveActFieldsPayload::sheet},
    {"cells", table::Custom<SaveActFieldsPayload>{&read_cells, nullptr, nullptr, false}},
};
const table::Record<SaveActFieldsPayload> kSaveActFieldsPayload{"SaveActFieldsPayload", kSaveActFieldsPayloadFields};

const table::Field<CollectBuildArgs> kCollectBuildArgsFields[] = {
    {"folder", &CollectBuildArgs::folder},
    {"duplex", &CollectBuildArgs::duplex},
    {"output", &CollectBuildArgs::output},
};
const table::Record<CollectBuildArgs> kCollectBuildArgs{"CollectBuildArgs", kCollectBuildArgsFields};

}  // namespace

common::Result<SaveCell> read_save_cell(const Json& value) { return table::read_record(kSaveCell, value); }

common::Result<SavePeopleData> read_save_people_data(const Json& value) {
  return table::read_record(kSavePeopleData, value);
}

common::Result<SaveActFieldsPayload> read_save_act_fields_payload(const Json& value) {
  return table::read_record(kSaveActFieldsPayload, value);
}

common::Result<CollectBuildArgs> read_collect_build_args(const Json& value) {
  auto args = table::read_record(kCollectBuildArgs, value);
  // A record that did not read is returned untouched, before any path is checked.
  if (!args) return args;
  // The system would cut a path at a NUL and read or write another file than the one named.
  if (auto checked = common::fs::check_path_text(args->folder); !checked) return common::fail(checked.error());
  // output is optional: an absent value is not checked, and a present one is held to the same rule
  // as folder.
  if (args->output)
    if (auto checked = common::fs::check_path_text(*args->output); !checked) return common::fail(checked.error());
  return args;
}

}  // namespace picker
