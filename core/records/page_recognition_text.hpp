#pragma once
// The strict reader of stored page recognitions.
#include <string_view>

#include "common/result.hpp"
#include "core/records/recognition.hpp"

namespace records {

// Reads a stored text strictly: members in text order, a declared key twice fails, nothing but
// white space after the value. Errors end with " at line L column C".
common::Result<PageRecognition> page_recognition_from_json(std::string_view text);

}  // namespace records
