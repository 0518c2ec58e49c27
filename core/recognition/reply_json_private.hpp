#pragma once
// Reads a reply body into a JSON value while remembering which object keys were given more than
// once, so that a reply record can refuse a repeated key of its own while free-form values
// inside it (the page metadata) keep the last of two equal keys. Internal to this module: it
// brings in nlohmann/json.hpp.
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace recognition::reply {

using Json = nlohmann::json;

struct ParsedBody {
  Json value;
  // Path of an object ("" for the top, "/llm_response", "/4" for an array element) -> the keys
  // that occurred in it more than once.
  std::map<std::string, std::set<std::string>, std::less<>> repeated;
};

// Strict: JSON white space only around the value, valid UTF-8, nesting at most 512 deep.
common::Result<ParsedBody> parse_body(std::string_view body);

}  // namespace recognition::reply
