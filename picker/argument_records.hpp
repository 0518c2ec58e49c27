#pragma once
// The structured arguments of the picker's commands, read from the JSON the front end sends
// (object or positional form) with the exact refusal texts it shows.
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "common/result.hpp"

namespace picker {

struct SaveCell {
  std::string sheet;
  std::string cell;
  std::string text;
};

// Role name to the cell of that role's slot; no order is promised to whoever walks it.
struct SavePeopleData {
  std::map<std::string, SaveCell> slots;
};

struct SaveActFieldsPayload {
  std::string sheet;
  std::map<std::string, std::string> cells;  // A1 address to text
};

struct CollectBuildArgs {
  std::string folder;
  bool duplex = false;
  std::optional<std::string> output;
};

common::Result<SaveCell> read_save_cell(const nlohmann::json& value);
common::Result<SavePeopleData> read_save_people_data(const nlohmann::json& value);
common::Result<SaveActFieldsPayload> read_save_act_fields_payload(const nlohmann::json& value);
common::Result<CollectBuildArgs> read_collect_build_args(const nlohmann::json& value);

}  // namespace picker
